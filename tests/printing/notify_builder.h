/*
 * Builds an in-memory notification buffer laid out like the spooler's PRINTER_NOTIFY_INFO, so
 * parser tests can feed it exact entries. Text, Number, DevMode and Buffer each append one entry
 * to a list, and Job appends a whole job's worth. Any strings or DEVMODE bytes that an entry
 * points to are kept in deques owned by the builder. Info then copies the list behind a header
 * into aligned storage, and Parse hands that buffer to the real parser. Pointers in the buffer
 * stay valid only while the builder lives and no later Info call rebuilds the storage.
 */
#pragma once

#include "printing/spoolernotify.h"

#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace vantor::test {

// Builds a PRINTER_NOTIFY_INFO buffer the way the spooler lays it out, with the
// strings and DEVMODEs it points to kept alive by the builder.
class NotifyBuilder
{
public:
    NotifyBuilder& Flags(std::uint32_t flags)
    {
        FFlags = flags;
        return *this;
    }
    NotifyBuilder& Text(std::uint32_t job, std::uint16_t field, const std::u16string& text)
    {
        // A deque keeps earlier strings in place as more are added, so the pointer stored in each
        // entry stays valid; a vector could move them when it grows.
        const std::u16string& kept = FTexts.emplace_back(text);
        // The byte count includes the terminating null: "Abc" gives (3 + 1) * 2 = 8 bytes.
        return Buffer(job, field, (kept.size() + 1) * sizeof(char16_t), const_cast<char16_t*>(kept.c_str()));
    }
    // Type can be overridden to build entries that are not job notifications.
    NotifyBuilder& Number(std::uint32_t job, std::uint16_t field, std::uint32_t value,
                          std::uint16_t type = spooler::kJobNotifyType)
    {
        spooler::NotifyInfoData item{};
        item.Type = type;
        item.Field = field;
        item.Id = job;
        item.NotifyData.adwData[0] = value;
        FItems.push_back(item);
        return *this;
    }
    // A DEVMODEW of `size` bytes (220 is the size without driver data).
    NotifyBuilder& DevMode(std::uint32_t job, std::int16_t copies, std::int16_t color, std::size_t size = 220)
    {
        // Zero-filled, and kept in a deque for the same reason as the texts.
        std::vector<unsigned char>& bytes = FDevModes.emplace_back(size, 0);
        // Copies and color are written only when the buffer reaches past their offsets, so a small
        // size yields a DEVMODE that lacks them.
        if (size >= spooler::kDevModeCopiesOffset + 2)
            std::memcpy(bytes.data() + spooler::kDevModeCopiesOffset, &copies, 2);
        if (size >= spooler::kDevModeColorOffset + 2)
            std::memcpy(bytes.data() + spooler::kDevModeColorOffset, &color, 2);
        return Buffer(job, spooler::kFieldDevMode, size, bytes.data());
    }
    NotifyBuilder& Buffer(std::uint32_t job, std::uint16_t field, std::size_t size, void* data)
    {
        spooler::NotifyInfoData item{};
        item.Type = spooler::kJobNotifyType;
        item.Field = field;
        item.Id = job;
        item.NotifyData.Data.cbBuf = static_cast<std::uint32_t>(size);
        item.NotifyData.Data.pBuf = data;
        FItems.push_back(item);
        return *this;
    }
    // Every field of a job as a full notification carries them.
    NotifyBuilder& Job(std::uint32_t job, const std::u16string& machine, const std::u16string& document,
                       std::uint32_t status, int total, int printed, std::int16_t copies = 1,
                       std::int16_t color = 1)
    {
        Text(job, spooler::kFieldMachineName, machine);
        Text(job, spooler::kFieldDocument, document);
        DevMode(job, copies, color);
        Number(job, spooler::kFieldStatus, status);
        Number(job, spooler::kFieldTotalPages, static_cast<std::uint32_t>(total));
        return Number(job, spooler::kFieldPagesPrinted, static_cast<std::uint32_t>(printed));
    }

    // Rebuilds the storage on every call, so a pointer from an earlier call is no longer valid.
    const spooler::NotifyInfo* Info()
    {
        const std::size_t head = offsetof(spooler::NotifyInfo, aData);
        // Reserves room for one item even when none was added; Count below still says 0.
        const std::size_t count = FItems.empty() ? 1 : FItems.size();
        // Divides the byte need by the item size, rounding down, and adds one item, so the header
        // plus the items always fit. For example, with an 8-byte header and 16-byte items, two
        // items need 40 bytes and get (8 + 32) / 16 + 1 = 3 items, which is 48 bytes.
        FStorage.assign((head + count * sizeof(spooler::NotifyInfoData)) / sizeof(spooler::NotifyInfoData) +
                            1,
                        spooler::NotifyInfoData{});
        auto* info = reinterpret_cast<spooler::NotifyInfo*>(FStorage.data());
        info->Version = 2;
        info->Flags = FFlags;
        info->Count = static_cast<std::uint32_t>(FItems.size());
        // Items start at the aData offset and are copied bytewise, one after another.
        auto* items = reinterpret_cast<unsigned char*>(info) + head;
        for (std::size_t i = 0; i < FItems.size(); ++i)
            std::memcpy(items + i * sizeof(spooler::NotifyInfoData), &FItems[i], sizeof FItems[i]);
        return info;
    }

    spooler::ParsedNotify Parse() { return spooler::ParseNotifyInfo(Info()); }

private:
    std::uint32_t FFlags = 0;
    std::vector<spooler::NotifyInfoData> FItems;
    std::deque<std::u16string> FTexts;
    std::deque<std::vector<unsigned char>> FDevModes;
    std::vector<spooler::NotifyInfoData> FStorage; // aligned like the items
};

} // namespace vantor::test
