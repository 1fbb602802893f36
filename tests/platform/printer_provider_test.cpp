#include "platform/live/printer_provider.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "platform/failure.h"
#include "platform/wmi/service.h"
#include "support/private_cupsd.h"
#include "support/private_slapd.h"

using namespace torvix;
using torvix::live::PrinterProvider;
using torvix::live::withoutCredentials;
using torvix::test::PrivateCupsd;

namespace {

struct Printer {
    QString caption, name, port;
    bool portNull = false;
    bool isDefault = false;
    bool operator==(const Printer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Printer& p) {
    return os << p.caption.toStdString() << " | " << p.name.toStdString() << " | "
              << (p.portNull ? "<null>" : p.port.toStdString()) << " | " << p.isDefault;
}

std::vector<Printer> queryPrinters(const QString& query,
                                   int budgetMs = PrinterProvider::defaultBudgetMs) {
    auto registry = std::make_shared<wmi::Registry>();
    registry->add(std::make_shared<PrinterProvider>(budgetMs));
    wmi::QueryService service(registry);
    wmi::ObjectSet set = service.ConnectServer().ExecQuery(query);
    std::vector<Printer> out;
    while (std::optional<wmi::Instance> i = set.next()) {
        const wmi::Value& port = i->property(u"PortName");
        out.push_back({i->property(u"Caption").toText(), i->property(u"Name").toText(),
                       port.isNull() ? QString() : port.toText(), port.isNull(),
                       i->property(u"Default").toBool()});
    }
    return out;
}

// Sets (or, given nullopt, removes) an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

TEST(PrinterPortName, UserInformationIsRemovedAndNothingElse) {
    const struct {
        const char* uri;
        const char* expected;
    } cases[] = {
        {"ipp://user:secret@127.0.0.1:9/printers/x", "ipp://127.0.0.1:9/printers/x"},
        {"smb://DOMAIN%5Cuser:p%40ss@server/share", "smb://server/share"},
        {"ipps://user@host.example:631/ipp/print", "ipps://host.example:631/ipp/print"},
        {"ipp://user:pa@ss@host/p", "ipp://host/p"},  // an unencoded "@" in the password
        {"ipp://user:pa?ss@host/p", "ipp://host/p"},  // an unencoded "?" likewise
        {"http://u:p@[fe80::1%25eth0]:631/printers/a", "http://[fe80::1%25eth0]:631/printers/a"},
        {"lpd://u:p@host", "lpd://host"},  // no path
        {"ipp://@host/p", "ipp://host/p"},
        // Nothing to remove: every character stays.
        {"ipp://printer.example/ipp/print", "ipp://printer.example/ipp/print"},
        {"ipp://host/printers/a@b", "ipp://host/printers/a@b"},  // "@" in the path
        {"socket://192.168.1.20:9100", "socket://192.168.1.20:9100"},
        {"file:///dev/null", "file:///dev/null"},
        {"cups-pdf:/", "cups-pdf:/"},
        {"hp:/usb/OfficeJet_Pro?serial=CN12@34", "hp:/usb/OfficeJet_Pro?serial=CN12@34"},
        {"dnssd://Office%20Laser._ipp._tcp.local/?uuid=e3248000-80ce-11db-8000",
         "dnssd://Office%20Laser._ipp._tcp.local/?uuid=e3248000-80ce-11db-8000"},
        {"usb://Brother/HL-L2350DW%20series?serial=E78%20",
         "usb://Brother/HL-L2350DW%20series?serial=E78%20"},
        {"not a uri @ all", "not a uri @ all"},
        {"1ab://u:p@host/", "1ab://u:p@host/"},  // no valid scheme: left alone
        {"", ""},
        {"ipp://ユーザー:秘密@プリンター/p", "ipp://プリンター/p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutCredentials(QString::fromUtf8(c.uri)), QString::fromUtf8(c.expected))
            << c.uri;
}

// Told without loading libcups: a variable or file that names a server, or an answer on the
// loopback port, means "may"; nothing at all means libcups would find no server either.
TEST(LivePrinters, WhetherAPrintServerMayBeFound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("client.conf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString dangling = dir.filePath("cups.sock");
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dangling));
    const QString missing = dir.filePath("missing");
    const struct {
        QStringList environment, files;
        bool may;
    } cases[] = {
        {{"HOME", "PATH", "LANG"}, {missing}, false},
        {{"CUPS_SERVER"}, {missing}, true},
        {{"CUPS_SERVERROOT"}, {missing}, true},
        {{"IPP_PORT"}, {missing}, true},
        {{"CUPSD", "MY_CUPS_SERVER"}, {missing}, false},
        {{}, {missing, file}, true},
        {{}, {dangling}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.environment.join(',') + " " + c.files.join(',')).toStdString());
        EXPECT_EQ(torvix::live::printServerMayBeNamed(c.environment, c.files), c.may);
    }
    test::SilentListener listener;
    ASSERT_TRUE(listener.listening());
    EXPECT_TRUE(torvix::live::loopbackPortMayAnswer(listener.port(), 1000));
    EXPECT_FALSE(torvix::live::loopbackPortMayAnswer(test::freeLoopbackPort(), 1000));
}

TEST(LivePrinters, EveryDestinationOfAPrivateCupsdInCupsOrder) {
    PrivateCupsd cupsd;
    if (!cupsd.start()) GTEST_SKIP() << cupsd.why().toStdString();
    ASSERT_TRUE(cupsd.addQueue("beta_laser", "ipp://user:secret@127.0.0.1:9/printers/x"));
    ASSERT_TRUE(cupsd.addQueue("Alpha", "file:///dev/null"));
    ASSERT_TRUE(cupsd.setDefault("beta_laser"));
    // What the server itself hands out for the queue with credentials (it may drop them).
    const QString served =
        cupsd.client("lpstat", {"-v", "beta_laser"}).section(QStringLiteral(": "), 1).trimmed();
    ASSERT_TRUE(served.startsWith("ipp://")) << served.toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(".cups"));
    const struct {
        const char* name;
        QByteArray lpoptions;  // the user's ~/.cups/lpoptions; empty: none
        const char* query;
        std::vector<Printer> expected;
    } cases[] = {
        {"server default",
         {},
         "Select * From Win32_Printer",
         {{"Alpha", "Alpha", "file:///dev/null", false, false},
          {"beta_laser", "beta_laser", "ipp://127.0.0.1:9/printers/x", false, true}}},
        {"where default",
         {},
         "Select * From Win32_Printer Where Default='True'",
         {{"beta_laser", "beta_laser", "ipp://127.0.0.1:9/printers/x", false, true}}},
        {"user's instance is the default",
         "Dest beta_laser/draft sides=one-sided\nDefault Alpha\n",
         "Select * From Win32_Printer",
         {{"Alpha", "Alpha", "file:///dev/null", false, true},
          {"beta_laser", "beta_laser", "ipp://127.0.0.1:9/printers/x", false, false},
          {"beta_laser/draft", "beta_laser/draft", "ipp://127.0.0.1:9/printers/x", false, false}}},
    };
    for (const auto& c : cases) {
        QFile lpoptions(home.path() + "/.cups/lpoptions");
        lpoptions.remove();
        if (!c.lpoptions.isEmpty()) {
            ASSERT_TRUE(lpoptions.open(QIODevice::WriteOnly));
            lpoptions.write(c.lpoptions);
            lpoptions.close();
        }
        ScopedEnv userHome("HOME", QFile::encodeName(home.path()));
        ScopedEnv noLpdest("LPDEST", std::nullopt);
        ScopedEnv noPrinter("PRINTER", std::nullopt);
        EXPECT_EQ(queryPrinters(c.query), c.expected) << c.name;
    }
}

// Unreadable, never an empty list: "no printers" would be a wrong answer.
TEST(LivePrinters, DeadSilentOrGarbledServerIsUnreadableWithinTheBound) {
    // Accepts connections (the kernel completes them) and never says a word.
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(tcp, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    ASSERT_EQ(::listen(tcp, 16), 0);
    ASSERT_EQ(::getsockname(tcp, reinterpret_cast<sockaddr*>(&in), &len), 0);

    QTemporaryDir dir;
    const QByteArray socketPath = QFile::encodeName(dir.path() + "/cups.sock");
    const int local = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(local, 0);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(socketPath.size()), sizeof un.sun_path);
    std::memcpy(un.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    ASSERT_EQ(::bind(local, reinterpret_cast<sockaddr*>(&un), sizeof un), 0);
    ASSERT_EQ(::listen(local, 16), 0);

    // Answers each request with `reply` and hangs up.
    using namespace std::string_literals;
    test::SilentListener answering;
    std::atomic<const std::string*> reply{nullptr};
    std::atomic<bool> done{false};
    std::thread answerer([&] {
        for (pollfd p{answering.descriptor(), POLLIN, 0}; !done;) {
            if (::poll(&p, 1, 20) != 1) continue;
            const int c = ::accept(p.fd, nullptr, nullptr);
            char request[65536];
            ::recv(c, request, sizeof request, 0);
            ::send(c, reply.load()->data(), reply.load()->size(), MSG_NOSIGNAL);
            ::close(c);
        }
    });
    const QByteArray answeringServer = "127.0.0.1:" + QByteArray::number(answering.port());
    const struct {
        const char* name;
        QByteArray server;
        std::string reply = {};
    } cases[] = {
        {"nothing listens", "127.0.0.1:" + QByteArray::number(test::freeLoopbackPort())},
        {"silent listener", "127.0.0.1:" + QByteArray::number(ntohs(in.sin_port))},
        {"silent domain socket", socketPath},
        {"missing domain socket", QFile::encodeName(dir.path() + "/none.sock")},
        {"garbage", answeringServer, "SSH-2.0-OpenSSH_9.2\r\n\x16\x03\x01\r\n\r\n"},
        {"closes mid-reply", answeringServer,
         "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 4096\r\n\r\n"
         "\x02\x01\x00\x00\x00\x00\x00\x01\x01\x47\x00\x12"
         "attributes-ch"s},
    };
    for (const auto& c : cases) {
        ScopedEnv server("CUPS_SERVER", c.server);
        reply = &c.reply;
        QElapsedTimer took;
        took.start();
        EXPECT_THROW(queryPrinters("Select * From Win32_Printer"), Failure) << c.name;
        const qint64 ms = took.elapsed();
        std::cout << "[ measured ] " << c.name << ": " << ms << " ms\n";
        EXPECT_LT(ms, 5000) << c.name;
    }
    done = true;
    answerer.join();
    ::close(tcp);
    ::close(local);
}

// A long list comes in full every time (a reply in several parts was once taken as complete).
TEST(LivePrinters, EveryQueueOfALargeServerEveryTime) {
    PrivateCupsd cupsd;
    if (!cupsd.start()) GTEST_SKIP() << cupsd.why().toStdString();
    for (int first = 1; first <= 504; first += 84)  // lpadmin in parallel, in batches
        ASSERT_TRUE(cupsd
                        .client("sh", {"-c", QStringLiteral("seq %1 %2 | xargs -P 8 -I@ lpadmin "
                                                            "-p q@ -v file:///dev/null -m raw -E "
                                                            "&& echo added")
                                                 .arg(first)
                                                 .arg(first + 83)})
                        .contains("added"));
    for (int run = 0; run < 30; ++run)  // a bound that a busy test machine cannot overrun
        ASSERT_EQ(queryPrinters("Select * From Win32_Printer", 60000).size(), 504u) << run;
}
