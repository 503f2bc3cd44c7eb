// The elevated registry access against a scripted server object.
#include "core/registry_memory.h"
#include "core/uacaccess.h"

#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

using namespace vantor;

namespace {

// Everything the logic did, in order, shared by the platform and its objects.
struct TJournal
{
    // Every fake call in order; Station::Take hands it to a case and clears it.
    QStringList calls;
    // Number of live FakeServer objects. Each creation call prints it, so "(alive 0)" proves an
    // old server was released before a new one was asked for.
    int alive = 0;
};

// Records each write as "<name> <kind> <root in hex> ..." and answers kHResultOk. Probe answers
// the value fixed when the object was made.
class FakeServer final : public IUACAccess
{
public:
    // probe comes from FakePlatform::probeOfNew at creation, so changing probeOfNew later does not
    // affect servers already made.
    FakeServer(TJournal& journal, QString name, long probe)
        : FJournal(journal), FName(std::move(name)), FProbe(probe)
    {
        ++FJournal.alive;
    }
    ~FakeServer() override
    {
        --FJournal.alive;
        // The release line lets cases see when TElevatedRegistry drops its shared reference to
        // this object.
        FJournal.calls << FName + QStringLiteral(" released");
    }
    long WriteDWordValue(std::uint32_t root, const QByteArray& key, const QByteArray& name,
                         std::int32_t value) override
    {
        // Key and name are joined without a separator, so kKey with NoRun gives
        // "Software\Test\NoRun". Root is unpadded hex: the cases expect 80000001 for CurrentUser
        // and 80000002 for LocalMachine.
        FJournal.calls << QStringLiteral("%1 dword %2 %3%4=%5")
                              .arg(FName)
                              .arg(root, 0, 16)
                              .arg(QString::fromLatin1(key), QString::fromLatin1(name))
                              .arg(value);
        return kHResultOk;
    }
    // Unlike the dword record, the string and expand-string records leave the key out, so expected
    // lines show only name=data.
    long WriteStringValue(std::uint32_t root, const QByteArray&, const QByteArray& name,
                          const QByteArray& data) override
    {
        FJournal.calls << QStringLiteral("%1 sz %2 %3=%4")
                              .arg(FName)
                              .arg(root, 0, 16)
                              .arg(QString::fromLatin1(name), QString::fromLatin1(data));
        return kHResultOk;
    }
    long Probe() override
    {
        FJournal.calls << FName + QStringLiteral(" probe");
        return FProbe;
    }
    long WriteExpandStringValue(std::uint32_t root, const QByteArray&, const QByteArray& name,
                                const QByteArray& data) override
    {
        FJournal.calls << QStringLiteral("%1 expand %2 %3=%4")
                              .arg(FName)
                              .arg(root, 0, 16)
                              .arg(QString::fromLatin1(name), QString::fromLatin1(data));
        return kHResultOk;
    }

private:
    TJournal& FJournal;
    QString FName;
    long FProbe;
};

// Failure result given to the elevation or user-rights creation by the cases; Make pairs any
// non-OK result with the canceled-by-user text.
constexpr long kCancelled = static_cast<long>(0x800704C7u);

// Scripted platform: each case's before step flips these public switches, and each creation goes
// through Make.
class FakePlatform final : public IUACPlatform
{
public:
    explicit FakePlatform(TJournal& journal) : FJournal(journal) {}

    bool vista = true;
    bool elevated = false;
    // Results of the next creations; an empty object with an HRESULT is a failure.
    long elevateResult = kHResultOk;
    long userResult = kHResultOk;
    long probeOfNew = kHResultOk;
    // Shared counter for both kinds that rises only on success. After a refused elevation, the
    // first user-rights object is still "user1", and a replacement elevated object is "elevated2".
    int created = 0;

    bool IsVistaOrLater() override { return vista; }
    bool IsProcessElevated() override { return elevated; }
    // Taken when the process is already elevated, instead of BindMoniker, as the second case
    // expects.
    TUACCreation CreateInstance(int context) override
    {
        FJournal.calls << QStringLiteral("create context %1 (alive %2)").arg(context).arg(FJournal.alive);
        return Make(elevateResult, QStringLiteral("elevated"));
    }
    TUACCreation BindMoniker(const QString& moniker) override
    {
        FJournal.calls << QStringLiteral("moniker %1 (alive %2)").arg(moniker).arg(FJournal.alive);
        return Make(elevateResult, QStringLiteral("elevated"));
    }
    TUACCreation CreateWithUserRights() override
    {
        FJournal.calls << QStringLiteral("user rights (alive %1)").arg(FJournal.alive);
        return Make(userResult, QStringLiteral("user"));
    }
    void ShowError(const QString& caption, const QString& text) override
    {
        FJournal.calls << QStringLiteral("box [%1] %2").arg(caption, text);
    }

private:
    // On kHResultOk builds a named server with the current probeOfNew. Otherwise it leaves Object
    // empty and fills SystemText, which reappears as the text of the error box.
    TUACCreation Make(long hr, const QString& kind)
    {
        TUACCreation result;
        result.HResult = hr;
        if (hr == kHResultOk)
            result.Object =
                std::make_shared<FakeServer>(FJournal, kind + QString::number(++created), probeOfNew);
        else
            result.SystemText = QStringLiteral("The operation was canceled by the user.");
        return result;
    }

    TJournal& FJournal;
};

// Ends in a backslash so the dword record reads as one path, for example "Software\Test\NoRun".
const QString kKey = QStringLiteral("Software\\Test\\");

// Builds a TElevatedRegistry that takes ownership of the memory store and the platform. The raw
// pointers stay so cases can flip switches and read direct->writes after the move.
struct Station
{
    TJournal journal;
    FakePlatform* platform = nullptr;
    TMemoryRegistry* direct = nullptr;
    std::unique_ptr<TElevatedRegistry> registry;

    Station()
    {
        auto p = std::make_unique<FakePlatform>(journal);
        platform = p.get();
        auto d = std::make_unique<TMemoryRegistry>();
        direct = d.get();
        registry = std::make_unique<TElevatedRegistry>(std::move(d), std::move(p));
    }
    // Returns the journal so far and empties it, so each check sees only the calls since the last
    // Take.
    QStringList Take()
    {
        QStringList calls = journal.calls;
        journal.calls.clear();
        return calls;
    }
};

// Expected journal line of a BindMoniker call, without the alive suffix the cases add.
const QString kMonikerCall =
    QStringLiteral("moniker Elevation:Administrator!new:{00AF965C-4D94-4AD8-BFA2-CF988BF146C7}");

} // namespace

// Each case gets a fresh Station. Its before step runs and its calls are dropped. Then the
// action's result and the exact call list are compared, and the direct store's write count is
// checked.
TEST(UACAccess, DecisionsAgainstTheServer)
{
    struct Case
    {
        const char* name;
        std::function<void(Station&)> before;
        std::function<bool(Station&)> action;
        bool result;
        QStringList calls;
    };
    // Caption and text of the error box for a refused elevation; the user-rights failure case
    // expects the same text followed by the class ID.
    const QString box =
        QStringLiteral("box [COM object instantiation failed: HResultError] The operation was canceled "
                       "by the user.");
    const std::vector<Case> cases = {
        {"start on Vista asks for the elevated object through the moniker",
         [](Station&) {},
         [](Station& s) { return s.registry->Access().EnsureUACAccess(true); },
         true,
         {kMonikerCall + QStringLiteral(" (alive 0)")}},
        {"an elevated process needs no moniker",
         [](Station& s) { s.platform->elevated = true; },
         [](Station& s) { return s.registry->Access().EnsureUACAccess(true); },
         true,
         {QStringLiteral("create context 7 (alive 0)")}},
        {"HKCU writes need no probe",
         [](Station& s) { s.registry->Access().EnsureUACAccess(true); },
         [](Station& s) {
             // A CurrentUser write goes to the existing elevated server with no probe in front of
             // it.
             return s.registry->RegWriteInteger(RegHive::CurrentUser, kKey, QStringLiteral("NoRun"), 1);
         },
         true,
         {QStringLiteral("elevated1 dword 80000001 Software\\Test\\NoRun=1")}},
        {"HKLM writes probe first",
         [](Station& s) { s.registry->Access().EnsureUACAccess(true); },
         [](Station& s) {
             return s.registry->RegWriteInteger(RegHive::LocalMachine, kKey,
                                                QStringLiteral("NoDriveTypeAutorun"), 255);
         },
         true,
         {QStringLiteral("elevated1 probe"),
          QStringLiteral("elevated1 dword 80000002 Software\\Test\\NoDriveTypeAutorun=255")}},
        {"a failed probe drops the old object before a new elevated one",
         [](Station& s) {
             // Any value other than kHResultOk makes elevated1 fail its later probe. The switch is
             // reset so the replacement is created with a passing probe value.
             s.platform->probeOfNew = 1;
             s.registry->Access().EnsureUACAccess(true);
             s.platform->probeOfNew = kHResultOk;
         },
         [](Station& s) {
             return s.registry->RegWriteString(RegHive::LocalMachine, kKey, QStringLiteral("V"),
                                               QStringLiteral("x"));
         },
         true,
         {QStringLiteral("elevated1 probe"), QStringLiteral("elevated1 released"),
          kMonikerCall + QStringLiteral(" (alive 0)"), QStringLiteral("elevated2 sz 80000002 V=x")}},
        {"a refused elevation empties the reference and shows the box once",
         [](Station& s) {
             s.platform->probeOfNew = 1;
             s.registry->Access().EnsureUACAccess(true);
             // The set-up itself succeeded; only the elevation requested during the action is
             // refused.
             s.platform->elevateResult = kCancelled;
         },
         [](Station& s) {
             const bool ok = s.registry->RegWriteExpandString(RegHive::LocalMachine, kKey,
                                                              QStringLiteral("V"), QStringLiteral("x"));
             // False only when the write failed and the reference is empty, so one expected result
             // checks both.
             return ok || s.registry->Access().UACAccess() != nullptr;
         },
         false,
         {QStringLiteral("elevated1 probe"), QStringLiteral("elevated1 released"),
          kMonikerCall + QStringLiteral(" (alive 0)"), box}},
        {"after a refusal the next HKCU write tries the user's own rights",
         [](Station& s) {
             // Because the elevation was refused, no server exists and the counter stays at zero.
             // The CurrentUser write then asks for the user's own rights, and the result is
             // "user1".
             s.platform->elevateResult = kCancelled;
             s.registry->Access().EnsureUACAccess(true);
         },
         [](Station& s) {
             return s.registry->RegWriteInteger(RegHive::CurrentUser, kKey, QStringLiteral("NoRun"), 0);
         },
         true,
         {QStringLiteral("user rights (alive 0)"),
          QStringLiteral("user1 dword 80000001 Software\\Test\\NoRun=0")}},
        {"a failed creation with the user's rights names the class",
         [](Station& s) { s.platform->userResult = kCancelled; },
         [](Station& s) {
             // With no server and a failing user-rights creation, the write returns false. The box
             // text gets the class ID appended after a comma.
             return s.registry->RegWriteInteger(RegHive::CurrentUser, kKey, QStringLiteral("NoRun"), 0);
         },
         false,
         {QStringLiteral("user rights (alive 0)"),
          QStringLiteral(
              "box [COM object instantiation failed: HResultError] The operation was canceled by the user., "
              "ClassID: {00AF965C-4D94-4AD8-BFA2-CF988BF146C7}")}},
        {"before Vista nothing is created and the store is written directly",
         [](Station& s) { s.platform->vista = false; },
         [](Station& s) {
             // Before Vista the write and the read go to the memory store. The journal stays empty
             // and the store counts one write.
             return s.registry->RegWriteInteger(RegHive::LocalMachine, kKey,
                                                QStringLiteral("NoDriveTypeAutorun"), 255) &&
                    s.registry->RegReadInteger(RegHive::LocalMachine, kKey,
                                               QStringLiteral("NoDriveTypeAutorun")) == 255;
         },
         true,
         {}},
        {"release empties the reference",
         [](Station& s) { s.registry->Access().EnsureUACAccess(true); },
         [](Station& s) {
             s.registry->Access().ReleaseUACAccess();
             return s.registry->Access().UACAccess() == nullptr;
         },
         true,
         {QStringLiteral("elevated1 released")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        c.before(s);
        s.Take(); // the set-up's own calls are not part of the case
        EXPECT_EQ(c.action(s), c.result);
        EXPECT_EQ(s.Take(), c.calls);
        // The one case with no calls and a true result is the pre-Vista case, and only there is
        // the store written once. Every other case must leave it at zero, showing the writes went
        // through a server.
        EXPECT_EQ(s.direct->writes, c.calls.isEmpty() && c.result ? 1 : 0);
    }
}
