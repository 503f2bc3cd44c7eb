// card-sim: a virtual memory card for pcscd's vpcd reader driver.
//
// It connects to vpcd's TCP port (one connection is one card in the reader;
// closing it takes the card out) and answers vpcd's messages: a 2-byte
// big-endian length, then the payload. A 1-byte payload is a control code
// (0 power off, 1 power on, 2 reset, 4 get ATR); a longer one is an APDU.
//
// The card holds 256 bytes of data with the station's layout (user id at 32,
// first name at 42, last name at 92), demands a 3-byte access code with VERIFY
// before READ BINARY, and answers SELECT of the master file 3F00.
//
// Control lines on stdin, each acknowledged on stdout:
//   insert  -> "inserted" once vpcd has accepted the card
//   remove  -> "removed"
//   quit    -> "bye", and the program ends
// Events on stdout: "ready", "verify ok", "verify wrong", "select <fid>",
// "read <offset> <length>", "reset", "reconnected". The access code itself is
// never printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Options
{
    std::string Host = "127.0.0.1";
    int Port = 35963;
    std::string UserId = "1234";
    std::string Name = "Mario";
    std::string LastName = "Rossi";
    Bytes Code = {0xA3, 0x5C, 0x17};
    bool Inserted = false;
    bool FailRead = false;
    bool T0 = false;
    bool Deferred = false; // answer READ BINARY with 9F xx and hand the data to GET RESPONSE
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Field text with C escapes: \r \n \0 \\ and \xHH, so tests can put any byte on the card.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == '0')
            out += '\0';
        else if (c == 'x' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                 HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else
            out += c;
    }
    return out;
}

bool ParseCode(const std::string& text, Bytes& code)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (HexValue(c) < 0)
            return false;
        digits += c;
    }
    if (digits.size() != 6)
        return false;
    code.clear();
    for (size_t i = 0; i < 6; i += 2)
        code.push_back(static_cast<unsigned char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1])));
    return true;
}

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

[[noreturn]] void Usage()
{
    std::fprintf(
        stderr, "usage: card-sim [--host ADDR] [--port N] [--user-id TEXT] [--name TEXT] [--last-name TEXT]\n"
                "                [--code HEX6] [--inserted] [--t0] [--deferred] [--fault read]\n");
    std::exit(2);
}

class Card
{
public:
    explicit Card(const Options& o) : FOptions(o), FData(256, 0)
    {
        Put(32, 10, Unescape(o.UserId));
        Put(42, 50, Unescape(o.Name));
        Put(92, 50, Unescape(o.LastName));
    }

    Bytes Atr() const
    {
        // T=0 only: no interface bytes. T=1: TD1 names T=1, and TCK follows.
        return FOptions.T0 ? Bytes{0x3B, 0x00} : Bytes{0x3B, 0x80, 0x01, 0x81};
    }

    void Reset()
    {
        FVerified = false;
        FPending.clear();
    }

    Bytes Apdu(const Bytes& c)
    {
        if (c.size() < 4)
            return {0x67, 0x00};
        const unsigned char cla = c[0], ins = c[1], p1 = c[2], p2 = c[3];
        if (cla == 0xA0 && ins == 0xC0) {
            const size_t le = c.size() > 4 ? c[4] : 0;
            if (FPending.empty() || le != FPending.size())
                return {0x6F, 0x00};
            Bytes r = FPending;
            FPending.clear();
            r.push_back(0x90);
            r.push_back(0x00);
            return r;
        }
        if (cla != 0x00)
            return {0x6E, 0x00};
        switch (ins) {
        case 0x20: { // VERIFY
            if (c.size() != 8 || c[4] != 3)
                return {0x67, 0x00};
            if (FTries == 0)
                return {0x69, 0x83};
            if (Bytes(c.begin() + 5, c.end()) == FOptions.Code) {
                FVerified = true;
                FTries = 3;
                Say("verify ok");
                return {0x90, 0x00};
            }
            FVerified = false;
            --FTries;
            Say("verify wrong");
            return {0x63, static_cast<unsigned char>(0xC0 | FTries)};
        }
        case 0xA4: { // SELECT
            if (c.size() < 7 || c[4] != 2)
                return {0x67, 0x00};
            char line[32];
            std::snprintf(line, sizeof line, "select %02X%02X", c[5], c[6]);
            Say(line);
            if (c[5] == 0x3F && c[6] == 0x00)
                return {0x90, 0x00};
            return {0x6A, 0x82};
        }
        case 0xB0: { // READ BINARY
            const size_t offset = size_t(p1) << 8 | p2;
            const size_t length = c.size() > 4 ? (c[4] == 0 ? 256 : c[4]) : 256;
            char line[48];
            std::snprintf(line, sizeof line, "read %zu %zu", offset, length);
            Say(line);
            if (FOptions.FailRead)
                return {0x6A, 0x82};
            if (!FVerified)
                return {0x69, 0x82};
            if (offset + length > FData.size())
                return {0x6B, 0x00};
            Bytes r(FData.begin() + long(offset), FData.begin() + long(offset + length));
            if (FOptions.Deferred && length < 256) {
                FPending = r;
                return {0x9F, static_cast<unsigned char>(length)};
            }
            r.push_back(0x90);
            r.push_back(0x00);
            return r;
        }
        default:
            return {0x6D, 0x00};
        }
    }

private:
    void Put(size_t at, size_t width, const std::string& text)
    {
        for (size_t i = 0; i < width && i < text.size(); ++i)
            FData[at + i] = static_cast<unsigned char>(text[i]);
    }

    Options FOptions;
    Bytes FData;
    Bytes FPending;
    bool FVerified = false;
    int FTries = 3;
};

int ConnectTo(const Options& o)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.Port));
    if (inet_pton(AF_INET, o.Host.c_str(), &addr.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool ReadAll(int fd, unsigned char* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        // Without this each answer would wait for a delayed ACK (about 40 ms).
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const ssize_t n = recv(fd, buffer + got, size - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

bool Send(int fd, const Bytes& payload)
{
    Bytes frame;
    frame.push_back(static_cast<unsigned char>(payload.size() >> 8));
    frame.push_back(static_cast<unsigned char>(payload.size() & 0xFF));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

// One message from vpcd; false when the connection ended.
bool Serve(int fd, Card& card)
{
    unsigned char head[2];
    if (!ReadAll(fd, head, 2))
        return false;
    const size_t size = (size_t(head[0]) << 8) | head[1];
    Bytes payload(size);
    if (!payload.empty() && !ReadAll(fd, payload.data(), payload.size()))
        return false;
    if (payload.size() == 1) {
        switch (payload[0]) {
        case 0: // power off
        case 1: // power on
            card.Reset();
            return true;
        case 2:
            card.Reset();
            Say("reset");
            return true;
        case 4:
            return Send(fd, card.Atr());
        default:
            return true;
        }
    }
    return Send(fd, card.Apdu(payload));
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage();
            return argv[++i];
        };
        if (a == "--host")
            o.Host = value();
        else if (a == "--port")
            o.Port = std::atoi(value().c_str());
        else if (a == "--user-id")
            o.UserId = value();
        else if (a == "--name")
            o.Name = value();
        else if (a == "--last-name")
            o.LastName = value();
        else if (a == "--code") {
            if (!ParseCode(value(), o.Code))
                Usage();
        } else if (a == "--inserted")
            o.Inserted = true;
        else if (a == "--t0")
            o.T0 = true;
        else if (a == "--deferred")
            o.Deferred = true;
        else if (a == "--fault") {
            if (value() != "read")
                Usage();
            o.FailRead = true;
        } else
            Usage();
    }

    Card card(o);
    bool wanted = false;      // the card should be in the reader
    bool acknowledge = false; // "inserted" still to be said
    int fd = -1;
    std::string input;

    const auto insert = [&] {
        wanted = true;
        acknowledge = true;
    };
    if (o.Inserted)
        insert();
    Say("ready");

    for (;;) {
        if (wanted && fd < 0) {
            fd = ConnectTo(o);
            if (fd >= 0) {
                card.Reset();
                Say(acknowledge ? "inserted" : "reconnected");
                acknowledge = false;
            }
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
        // While vpcd is away (pcscd restarting) try again every 100 ms.
        const int timeout = wanted && fd < 0 ? 100 : -1;
        const int n = poll(fds, fd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR)
            return 1;
        if (n <= 0)
            continue;
        if (fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!Serve(fd, card)) {
                close(fd);
                fd = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                return 0; // the test went away
            input.append(buffer, size_t(got));
            size_t end;
            while ((end = input.find('\n')) != std::string::npos) {
                std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                if (line == "insert") {
                    insert();
                    if (fd >= 0) {
                        Say("inserted");
                        acknowledge = false;
                    }
                } else if (line == "remove") {
                    wanted = false;
                    acknowledge = false;
                    if (fd >= 0) {
                        close(fd);
                        fd = -1;
                    }
                    Say("removed");
                } else if (line == "quit") {
                    Say("bye");
                    return 0;
                } else if (!line.empty()) {
                    Say("unknown command");
                }
            }
        }
    }
}
