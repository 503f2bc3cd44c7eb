// bench-soak [--minutes N] [--seed S] [--verbose] [--screenshots] [--no-faults]
// [--shared-network]: the fault soak of the built station program. The station runs on a private Xvfb
// display against the suite simulator, the acceptor emulator on a
// pseudo-terminal, pcscd with the virtual card and a private cupsd; the soak
// logs customers in by password (typed with xdotool) and by card, inserts
// coins, prints, logs out, and meanwhile makes the server slow, partial,
// garbled and down, the acceptor silent and reset, and restarts pcscd and
// cupsd. It prints what the server recorded against what the soak did, the
// station's crashes and its memory growth, each beside its target; exit code
// 0 when every target is met.
//
// As root it runs in a network namespace of its own, so vpcd's fixed ports
// and the simulator's port never meet a test that runs meanwhile.
#include "soak.h"

#include "pcscd_process.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A network namespace of this process with its loopback up; false when the
// system does not allow it.
bool OwnNetwork()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

int Usage()
{
    std::fprintf(stderr, "usage: bench-soak [--minutes N] [--seed S] [--verbose] [--screenshots] "
                         "[--no-faults] [--shared-network]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    vantor::soak::TSoakOptions options;
    bool shared = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        bool ok = true;
        if (a == QLatin1String("--minutes") && i + 1 < argc)
            options.Minutes = QString::fromLocal8Bit(argv[++i]).toDouble(&ok);
        else if (a == QLatin1String("--seed") && i + 1 < argc)
            options.Seed = QString::fromLocal8Bit(argv[++i]).toUInt(&ok);
        else if (a == QLatin1String("--verbose"))
            options.Verbose = true;
        else if (a == QLatin1String("--screenshots"))
            options.Screenshots = true;
        else if (a == QLatin1String("--no-faults"))
            options.Faults = false;
        else if (a == QLatin1String("--shared-network"))
            shared = true;
        else
            return Usage();
        if (!ok || options.Minutes <= 0)
            return Usage();
    }
    // Before any thread exists: a namespace is a property of the calling thread.
    const bool own = !shared && OwnNetwork();
    if (!own)
        options.Address = QStringLiteral("127.0.0.206");
    vantor::test::IsolateFolders();
    vantor::test::TPcscdProcess::UsePrivateSocket();
    QCoreApplication app(argc, argv);
    std::printf("bench-soak: network %s, server %s\n",
                own ? "of its own (namespace)" : "shared with the system", qPrintable(options.Address));
    return vantor::soak::RunSoak(options);
}
