#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The Windows spooler's job notifications turned into job events. Free of Qt
// and of the Windows headers, so the same code runs in the Windows watch and
// in tests on any system: the structures mirror winspool.h's layout.
namespace vantor::spooler {

// Values as in winspool.h.
constexpr std::uint16_t kJobNotifyType = 1;
constexpr std::uint16_t kFieldMachineName = 0x01;
constexpr std::uint16_t kFieldDevMode = 0x09;
constexpr std::uint16_t kFieldStatus = 0x0A;
constexpr std::uint16_t kFieldDocument = 0x0D;
constexpr std::uint16_t kFieldTotalPages = 0x14;
constexpr std::uint16_t kFieldPagesPrinted = 0x15;
constexpr std::uint32_t kInfoDiscarded = 0x01;

constexpr std::uint32_t kChangeAddJob = 0x100;
constexpr std::uint32_t kChangeSetJob = 0x200;
constexpr std::uint32_t kChangeDeleteJob = 0x400;
constexpr std::uint32_t kChangeWriteJob = 0x800;

constexpr std::uint32_t kStatusPaused = 0x01;
constexpr std::uint32_t kStatusError = 0x02;
constexpr std::uint32_t kStatusDeleting = 0x04;
constexpr std::uint32_t kStatusSpooling = 0x08;
constexpr std::uint32_t kStatusPrinting = 0x10;
constexpr std::uint32_t kStatusOffline = 0x20;
constexpr std::uint32_t kStatusPaperOut = 0x40;
constexpr std::uint32_t kStatusPrinted = 0x80;

// DEVMODEW: dmCopies and dmColor offsets, and DMCOLOR_COLOR.
constexpr std::size_t kDevModeCopiesOffset = 86;
constexpr std::size_t kDevModeColorOffset = 92;
constexpr std::int16_t kDevModeColorColor = 2;

// Mirror of PRINTER_NOTIFY_INFO_DATA.
struct NotifyInfoData
{
    struct Buffer
    {
        std::uint32_t cbBuf;
        void* pBuf;
    };
    union Payload {
        std::uint32_t adwData[2];
        Buffer Data;
    };
    std::uint16_t Type;
    std::uint16_t Field;
    std::uint32_t Reserved;
    std::uint32_t Id;
    Payload NotifyData;
};

// Mirror of PRINTER_NOTIFY_INFO (aData has Count entries).
struct NotifyInfo
{
    std::uint32_t Version;
    std::uint32_t Flags;
    std::uint32_t Count;
    NotifyInfoData aData[1];
};

// What is known of one job; a notification carries only some of it.
struct JobValues
{
    std::optional<std::u16string> MachineName;
    std::optional<std::u16string> Document;
    std::optional<bool> Color;
    std::optional<int> Copies;
    std::optional<int> TotalPages;
    std::optional<int> PagesPrinted;
    std::optional<std::uint32_t> Status;

    // Takes from `older` every value that this one lacks.
    void FillFrom(const JobValues& older);
    bool Complete() const;
};

struct JobUpdate
{
    std::uint32_t JobId = 0;
    JobValues Values;
};

struct ParsedNotify
{
    // The spooler lost notifications: the jobs have to be listed again.
    bool Discarded = false;
    // One entry per job, in the order the jobs first appear in the buffer.
    std::vector<JobUpdate> Jobs;
};

// Reads the job fields of a notification buffer (nullptr: nothing). Printer
// fields, unknown fields and malformed data are passed over.
ParsedNotify ParseNotifyInfo(const NotifyInfo* info);

// Colour and copies of a DEVMODEW of `size` bytes; absent when too short.
void ReadDevMode(const void* devMode, std::size_t size, JobValues& values);

enum class EventKind { NewJob, JobComplete, JobChange };

struct JobEvent
{
    EventKind Kind = EventKind::JobChange;
    std::uint32_t JobId = 0;
    JobValues Values;
};

// The event of a job notification by its change flags and the job's status;
// nothing for those that raise none.
std::optional<EventKind> Classify(std::uint32_t change, std::uint32_t status);

// The current values of one job as the spooler tells them on request (GetJob);
// nothing when the job is gone.
using JobLookup = std::function<std::optional<JobValues>(std::uint32_t jobId)>;

// The jobs of one printer, each with the values that its own notifications
// carried; what they never carried is asked of the spooler.
class PrinterJobTable
{
public:
    explicit PrinterJobTable(JobLookup lookup = {});

    // The events of one notification with the change flags it came with.
    std::vector<JobEvent> Apply(std::uint32_t change, const ParsedNotify& notify);
    // After lost notifications: the printer's jobs as listed now (EnumJobs).
    // New ones are announced, printed ones and those that left are completed.
    std::vector<JobEvent> Refresh(const std::vector<JobUpdate>& current);

    std::size_t Size() const { return FJobs.size(); }

private:
    struct Entry
    {
        JobValues Values;
        bool Announced = false;
        bool LookedUp = false;
    };

    Entry& Update(std::uint32_t jobId, const JobValues& values);

    JobLookup FLookup;
    std::map<std::uint32_t, Entry> FJobs;
};

} // namespace vantor::spooler
