// The key lock of an X11 session: passive grabs on the root window for every
// blocked combination, with each variant of the lock keys (Num Lock, Caps
// Lock, Scroll Lock), and for the right mouse button. Nothing else is grabbed.
#include "lockdown/keylock_x11.h"

#include "lockdown/xcbsupport_x11.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcKeys, "vantor.lockdown")

// Key symbols (X11/keysymdef.h).
constexpr xcb_keysym_t kTab = 0xff09;
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kF4 = 0xffc1;
constexpr xcb_keysym_t kMenu = 0xff67;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kScrollLock = 0xff14;
constexpr uint8_t kRightButton = 3;

// Alt and Ctrl choose which modifier bits Apply adds. Name labels the failure reports.
struct TCombination
{
    const char* Name;
    xcb_keysym_t Key;
    bool Alt;
    bool Ctrl;
};

// One set of lock-key modifier bits, plus the text added to failure names, for example " with Caps
// Lock and Num Lock".
struct TLockVariant
{
    uint16_t Mask;
    QString Name;
};

class TX11KeyLock final : public IKeyLock
{
public:
    // The key symbol table is allocated once and shared by Apply and ModifierOf. The notifier
    // needs a running Qt event loop to drain the events the grabs deliver.
    explicit TX11KeyLock(std::unique_ptr<x11::TConnection> conn) : FX(std::move(conn))
    {
        FSymbols = xcb_key_symbols_alloc(FX->Conn());
        // Events of the grabs come to this connection: read and dropped.
        FNotifier =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(FX->Conn()), QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { FX->Drain(); });
    }

    ~TX11KeyLock() override
    {
        // The notifier is stopped first, so no Drain runs while the grabs are being removed.
        FNotifier.reset();
        // These remove every key and button grab that this connection holds on the root, for any
        // key and any modifiers, because X grabs belong to the client that made them.
        xcb_ungrab_key(FX->Conn(), XCB_GRAB_ANY, FX->Root(), XCB_MOD_MASK_ANY);
        xcb_ungrab_button(FX->Conn(), XCB_BUTTON_INDEX_ANY, FX->Root(), XCB_MOD_MASK_ANY);
        // The round trip makes sure the server has handled the ungrabs before the connection is
        // released.
        xcb_aux_sync();
        if (FSymbols)
            xcb_key_symbols_free(FSymbols);
    }

    void Apply(const TWinLockSettings& s) override
    {
        // Alt's bit is read from the modifier map; Mod1 is used when Alt_L sits on no modifier.
        const uint16_t alt = ModifierOf(kAltL, XCB_MOD_MASK_1);
        QList<TLockVariant> variants = LockVariants();
        QList<TCombination> combos;
        if (s.noAltTab)
            combos.append({"Alt+Tab", kTab, true, false});
        if (s.noAltEsc)
            combos.append({"Alt+Esc", kEscape, true, false});
        if (s.noAltF4)
            combos.append({"Alt+F4", kF4, true, false});
        if (s.noCtrlEsc)
            combos.append({"Ctrl+Esc", kEscape, false, true});
        if (s.noAltReturn)
            combos.append({"Alt+Return", kReturn, true, false});
        if (s.noWinkeys) {
            combos.append({"Super_L", kSuperL, false, false});
            combos.append({"Super_R", kSuperR, false, false});
        }
        if (s.noAppkey)
            combos.append({"Menu", kMenu, false, false});

        struct TPending
        {
            xcb_void_cookie_t Cookie;
            QString Name;
        };
        QList<TPending> pending;
        for (const TCombination& c : combos) {
            // Example: for Alt+Tab with Alt on Mod1, mods is 0x0008, and each lock variant then
            // ORs in its own bits.
            const uint16_t mods = (c.Alt ? alt : 0) | (c.Ctrl ? XCB_MOD_MASK_CONTROL : 0);
            xcb_keycode_t* codes = xcb_key_symbols_get_keycode(FSymbols, c.Key);
            // A symbol with no keycode on this keyboard is skipped and is not reported as a
            // failure.
            if (!codes || *codes == XCB_NO_SYMBOL) {
                std::free(codes);
                continue; // no such key on this keyboard: nothing to block
            }
            // Each keycode is paired with each variant. With Caps, Num and Scroll Lock all present
            // there are 8 variants, so a key on one keycode takes 8 grabs. All requests are sent
            // before any check is made.
            for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
                for (const TLockVariant& v : variants)
                    pending.append({xcb_grab_key_checked(FX->Conn(), 1, FX->Root(), mods | v.Mask, *code,
                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    QString::fromLatin1(c.Name) + v.Name});
            std::free(codes);
        }
        // The button is grabbed for each lock-key variant, so a Caps or Num Lock state does not
        // let the right click through.
        if (s.noRButton)
            for (const TLockVariant& v : variants)
                pending.append(
                    {xcb_grab_button_checked(FX->Conn(), 0, FX->Root(),
                                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                             kRightButton, v.Mask),
                     QStringLiteral("right button") + v.Name});
        for (const TPending& p : pending) {
            // A grab fails with an error, for example when another client already holds that grab.
            // Its name is recorded once, even if several keycodes fail under the same name.
            if (xcb_generic_error_t* error = xcb_request_check(FX->Conn(), p.Cookie)) {
                if (!FFailures.contains(p.Name))
                    FFailures.append(p.Name);
                std::free(error);
            }
        }
        // This throws away events that arrived while the checks waited.
        FX->Drain();
        qCInfo(lcKeys) << "key lock:" << pending.size() - FFailures.size() << "grabs held";
    }

    QStringList Failures() const override { return FFailures; }

private:
    void xcb_aux_sync()
    {
        // One reply round trip: by the time the reply comes, the server has processed every
        // earlier request on this connection.
        std::free(xcb_get_input_focus_reply(FX->Conn(), xcb_get_input_focus(FX->Conn()), nullptr));
    }

    // The modifier bit of a key (Alt_L, Num_Lock, ...); `fallback` when it is on none.
    uint16_t ModifierOf(xcb_keysym_t sym, uint16_t fallback)
    {
        // A symbol can sit on several keycodes; the list ends with XCB_NO_SYMBOL, and the caller
        // frees it.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(FSymbols, sym);
        if (!codes)
            return fallback;
        uint16_t mask = 0;
        xcb_get_modifier_mapping_reply_t* map =
            xcb_get_modifier_mapping_reply(FX->Conn(), xcb_get_modifier_mapping(FX->Conn()), nullptr);
        if (map) {
            const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map);
            const int perMod = map->keycodes_per_modifier;
            // The map has 8 rows (Shift, Lock, Control, Mod1 to Mod5) of perMod keycodes each. The
            // first row that holds any keycode of the symbol wins, giving 1 << row; for example,
            // Num_Lock in row 4 gives 0x10.
            for (int mod = 0; mod < 8 && !mask; ++mod)
                for (int i = 0; i < perMod && !mask; ++i)
                    for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
                        if (keys[mod * perMod + i] == *code)
                            mask = static_cast<uint16_t>(1u << mod);
        }
        std::free(map);
        std::free(codes);
        // LockVariants passes 0 as the fallback, so a Num or Scroll Lock that sits on no modifier
        // is left out of the variants.
        return mask ? mask : fallback;
    }

    // Every combination of the lock keys, "none" first.
    QList<TLockVariant> LockVariants()
    {
        // Caps Lock always uses the core Lock bit, so it never needs a lookup.
        QList<TLockVariant> locks = {{XCB_MOD_MASK_LOCK, QStringLiteral("Caps Lock")}};
        if (const uint16_t num = ModifierOf(kNumLock, 0))
            locks.append({num, QStringLiteral("Num Lock")});
        if (const uint16_t scroll = ModifierOf(kScrollLock, 0))
            locks.append({scroll, QStringLiteral("Scroll Lock")});
        QList<TLockVariant> variants;
        // All 2^n subsets are built. With Caps and Num, sets 0 to 3 give none (mask 0, empty
        // name), Caps, Num, and Caps plus Num.
        for (int set = 0; set < (1 << locks.size()); ++set) {
            TLockVariant v{0, QString()};
            QStringList names;
            for (int i = 0; i < locks.size(); ++i)
                if (set & (1 << i)) {
                    v.Mask |= locks[i].Mask;
                    names.append(locks[i].Name);
                }
            if (!names.isEmpty())
                v.Name = QStringLiteral(" with ") + names.join(QStringLiteral(" and "));
            variants.append(v);
        }
        return variants;
    }

    std::unique_ptr<x11::TConnection> FX;
    xcb_key_symbols_t* FSymbols = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
    // This list grows across Apply calls and never holds the same name twice.
    QStringList FFailures;
};

} // namespace

std::unique_ptr<IKeyLock> CreateX11KeyLock()
{
    auto conn = std::make_unique<x11::TConnection>();
    // On X11, CreateKeyLock returns this null unchanged, so the session runs without a key lock.
    if (!conn->Valid()) {
        qCWarning(lcKeys) << "key lock: the X11 display cannot be opened; no key is blocked";
        return nullptr;
    }
    return std::make_unique<TX11KeyLock>(std::move(conn));
}

} // namespace vantor
