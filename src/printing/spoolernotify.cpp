/*
 * Turns the spooler's job notification buffers into per-job values and job events. ParseNotifyInfo
 * groups a buffer's job fields by job number. PrinterJobTable::Apply merges each group into the
 * values kept for that job, fills gaps once through the lookup, and passes the flags and the
 * merged status to Classify to choose the event, if any. Refresh takes Apply's place after lost
 * notifications, comparing the table with a fresh job list. An entry lasts across calls until a
 * delete or its absence from a refresh removes it.
 */
#include "printing/spoolernotify.h"

#include <cstring>
#include <set>

namespace vantor::spooler {

namespace {

// A null buffer gives no value, so the field stays absent and FillFrom or the lookup can still
// supply it; an empty buffer gives an empty string.
std::optional<std::u16string> ReadText(const NotifyInfoData& data)
{
    if (!data.NotifyData.Data.pBuf)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data.NotifyData.Data.pBuf);
    const std::size_t units = data.NotifyData.Data.cbBuf / sizeof(char16_t);
    std::u16string text;
    // Units are copied one at a time with memcpy, so the buffer's alignment does not matter. The
    // text ends at the first zero unit or at the buffer's end, and an odd last byte is dropped
    // (cbBuf 7 reads 3 units).
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes + i * sizeof unit, sizeof unit);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// Reads a native-order 16-bit field from any byte offset, aligned or not.
std::int16_t ReadShort(const unsigned char* bytes)
{
    std::int16_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The newer value always wins; the older one only fills a gap.
template <typename T> void Fill(std::optional<T>& mine, const std::optional<T>& older)
{
    if (!mine && older)
        mine = older;
}

} // namespace

void JobValues::FillFrom(const JobValues& older)
{
    Fill(MachineName, older.MachineName);
    Fill(Document, older.Document);
    Fill(Color, older.Color);
    Fill(Copies, older.Copies);
    Fill(TotalPages, older.TotalPages);
    Fill(PagesPrinted, older.PagesPrinted);
    Fill(Status, older.Status);
}

// True only when all seven values are present; Update asks the lookup while this is false.
bool JobValues::Complete() const
{
    return MachineName && Document && Color && Copies && TotalPages && PagesPrinted && Status;
}

// Each field is read only when its two bytes lie inside size: copies needs at least 88 bytes,
// colour at least 94. Colour is true only for the colour value, so any other value gives false. A
// null DEVMODE leaves both absent.
void ReadDevMode(const void* devMode, std::size_t size, JobValues& values)
{
    if (!devMode)
        return;
    const auto* bytes = static_cast<const unsigned char*>(devMode);
    if (size >= kDevModeCopiesOffset + sizeof(std::int16_t))
        values.Copies = ReadShort(bytes + kDevModeCopiesOffset);
    if (size >= kDevModeColorOffset + sizeof(std::int16_t))
        values.Color = ReadShort(bytes + kDevModeColorOffset) == kDevModeColorColor;
}

ParsedNotify ParseNotifyInfo(const NotifyInfo* info)
{
    ParsedNotify result;
    if (!info)
        return result;
    result.Discarded = (info->Flags & kInfoDiscarded) != 0;
    const NotifyInfoData* items = info->aData;
    for (std::uint32_t i = 0; i < info->Count; ++i) {
        const NotifyInfoData& item = items[i];
        if (item.Type != kJobNotifyType)
            continue;
        JobUpdate* job = nullptr;
        // Fields of one job may be spread through the buffer. They are gathered into the entry
        // made at the job's first field, and a later field of the same kind replaces an earlier
        // one.
        for (JobUpdate& seen : result.Jobs) {
            if (seen.JobId == item.Id)
                job = &seen;
        }
        if (!job) {
            result.Jobs.push_back(JobUpdate{item.Id, {}});
            job = &result.Jobs.back();
        }
        JobValues& values = job->Values;
        switch (item.Field) {
        case kFieldMachineName:
            values.MachineName = ReadText(item);
            break;
        case kFieldDocument:
            values.Document = ReadText(item);
            break;
        case kFieldDevMode:
            ReadDevMode(item.NotifyData.Data.pBuf, item.NotifyData.Data.cbBuf, values);
            break;
        // Numeric fields sit in the first word of the payload, not in a buffer.
        case kFieldStatus:
            values.Status = item.NotifyData.adwData[0];
            break;
        case kFieldTotalPages:
            values.TotalPages = static_cast<int>(item.NotifyData.adwData[0]);
            break;
        case kFieldPagesPrinted:
            values.PagesPrinted = static_cast<int>(item.NotifyData.adwData[0]);
            break;
        default:
            break;
        }
    }
    return result;
}

// Order matters: add wins over delete, delete over set, and set over write. Under set, printed
// wins over deleting: change 0x200 with status 0x90 (printing and printed) gives JobComplete.
// Status 0x04, or a set change with none of the listed bits, gives nothing.
std::optional<EventKind> Classify(std::uint32_t change, std::uint32_t status)
{
    if (change & kChangeAddJob)
        return EventKind::NewJob;
    if (change & kChangeDeleteJob)
        return EventKind::JobComplete;
    if (change & kChangeSetJob) {
        if (status & kStatusPrinted)
            return EventKind::JobComplete;
        if (status & kStatusDeleting)
            return std::nullopt;
        if (status & (kStatusSpooling | kStatusPrinting | kStatusError | kStatusOffline | kStatusPaperOut |
                      kStatusPaused))
            return EventKind::JobChange;
        return std::nullopt;
    }
    if (change & kChangeWriteJob)
        return EventKind::JobChange;
    return std::nullopt;
}

PrinterJobTable::PrinterJobTable(JobLookup lookup) : FLookup(std::move(lookup)) {}

PrinterJobTable::Entry& PrinterJobTable::Update(std::uint32_t jobId, const JobValues& values)
{
    // operator[] creates an empty entry for a job seen for the first time.
    Entry& entry = FJobs[jobId];
    // The notification's values win; those it lacks keep what earlier notifications carried.
    JobValues merged = values;
    merged.FillFrom(entry.Values);
    entry.Values = merged;
    // Values never carried for this job come from the spooler, not from
    // another job of the same printer.
    if (!entry.Values.Complete() && !entry.LookedUp && FLookup) {
        // Marked before the call, so a job the spooler no longer knows is asked at most once.
        entry.LookedUp = true;
        if (const std::optional<JobValues> current = FLookup(jobId))
            entry.Values.FillFrom(*current);
    }
    return entry;
}

std::vector<JobEvent> PrinterJobTable::Apply(std::uint32_t change, const ParsedNotify& notify)
{
    std::vector<JobEvent> events;
    for (const JobUpdate& job : notify.Jobs) {
        Entry& entry = Update(job.JobId, job.Values);
        // The flags cover the whole buffer: a job announced before is not new
        // because another one was added beside it.
        std::uint32_t flags = change;
        if (entry.Announced)
            flags &= ~kChangeAddJob;
        // A job with no status yet counts as status 0, so a set change alone raises nothing for
        // it.
        const std::optional<EventKind> kind = Classify(flags, entry.Values.Status.value_or(0));
        if (!kind)
            continue;
        // Announced clears any later add flag for this entry, so the entry raises at most one
        // NewJob.
        if (*kind == EventKind::NewJob)
            entry.Announced = true;
        // The event carries the merged values, not just this notification's. A job completed
        // through its printed status keeps its entry, so its later delete raises JobComplete
        // again.
        events.push_back(JobEvent{*kind, job.JobId, entry.Values});
        // The spooler reuses numbers: a deleted job's values must not reach the next one.
        if (*kind == EventKind::JobComplete && (flags & kChangeDeleteJob))
            FJobs.erase(job.JobId);
    }
    return events;
}

std::vector<JobEvent> PrinterJobTable::Refresh(const std::vector<JobUpdate>& current)
{
    std::vector<JobEvent> events;
    std::set<std::uint32_t> present;
    for (const JobUpdate& job : current) {
        present.insert(job.JobId);
        // Listed values win over kept ones; the entry is marked looked up because the list already
        // came from the spooler.
        Entry& entry = FJobs[job.JobId];
        JobValues values = job.Values;
        values.FillFrom(entry.Values);
        entry.Values = values;
        entry.LookedUp = true;
        if (!entry.Announced) {
            entry.Announced = true;
            events.push_back(JobEvent{EventKind::NewJob, job.JobId, entry.Values});
        }
        // A printed job that is still listed raises JobComplete at each refresh while it stays
        // queued, and it keeps its entry.
        if (entry.Values.Status.value_or(0) & kStatusPrinted)
            events.push_back(JobEvent{EventKind::JobComplete, job.JobId, entry.Values});
    }
    // Jobs that left while notifications were lost: completed with what was
    // last known (the engine charges them only when every page had printed).
    for (auto it = FJobs.begin(); it != FJobs.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        events.push_back(JobEvent{EventKind::JobComplete, it->first, it->second.Values});
        it = FJobs.erase(it);
    }
    return events;
}

} // namespace vantor::spooler
