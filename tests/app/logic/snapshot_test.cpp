#include "app/logic/snapshot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <future>

#include "app/logic/item_text.h"
#include "app/logic/report.h"
#include "platform/live/printer_provider.h"
#include "support/directory_data.h"
#include "support/private_cupsd.h"
#include "support/private_slapd.h"
#include "support/test_support.h"
#include "windows/logic/form7_harness.h"

using namespace torvix;

namespace {

// Runs in a folder of its own: some windows write their list to the current directory.
class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    test::TemporaryCurrentDirectory dir;
};

Machine machineFile(const QString& name) {
    return loadMachineFile(test::dataPath("machines/" + name), false);
}

// The machine with one class answered by `provider` instead.
void replaceProvider(Machine& m, wmi::ProviderPtr provider) {
    auto registry = std::make_shared<wmi::Registry>();
    for (const QString& name : m.wmi->registry().classNames())
        registry->add(m.wmi->registry().find(name));
    registry->setConnectionError(m.wmi->registry().connectionError());
    registry->add(std::move(provider));
    m.wmi = std::make_shared<wmi::QueryService>(registry);
}

Machine replayOf(Machine& m, QByteArray* text = nullptr) {
    const QByteArray file = machinefile::machineFileText(takeSnapshot(m));
    if (text) *text = file;
    return parseMachineFile(file, "snapshot.json", false);
}

QByteArray report(Machine& m, const QString& window, CommandLine::Format format,
                  const QStringList& press = {}) {
    CommandLine c;
    c.mode = CommandLine::Mode::Report;
    c.window = window;
    c.format = format;
    c.press = press;
    QByteArray out;
    EXPECT_EQ(runReport(c, m, out), 0);
    return out;
}

// Every window's report, both forms, and the main window after the software list was built.
void expectSameReports(Machine& original, Machine& replay, const std::string& shape) {
    for (const QString& window : reportWindowNames()) {
        for (auto format : {CommandLine::Format::Text, CommandLine::Format::Json})
            EXPECT_EQ(report(original, window, format), report(replay, window, format))
                << shape << " " << window.toStdString();
    }
    EXPECT_EQ(report(original, "Form1", CommandLine::Format::Text, {"Command31"}),
              report(replay, "Form1", CommandLine::Format::Text, {"Command31"}))
        << shape;
}

}  // namespace

TEST_F(SnapshotTest, MachineFilesReplayEveryWindow) {
    // Shapes: a full office PC, no network and most sources missing, printers, a stopped
    // management service.
    for (const char* name :
         {"office_pc.json", "minimal.json", "printers.json", "wmi_stopped.json"}) {
        Machine original = machineFile(name);
        Machine replay = replayOf(original);
        expectSameReports(original, replay, name);
        // A snapshot of the replay says the same again.
        EXPECT_EQ(machinefile::machineFileText(takeSnapshot(replay)),
                  machinefile::machineFileText(takeSnapshot(original)))
            << name;
    }
}

TEST_F(SnapshotTest, FailingSourcesReplayAsTheSameFailure) {
    Machine original = machineFile("office_pc.json");
    struct FailingPing : wmi::ClassProvider {
        QString className() const override { return "Win32_PingStatus"; }
        QStringList propertyNames() const override { return {"Address", "StatusCode"}; }
        std::unique_ptr<wmi::InstanceCursor> enumerate(const wmi::wql::Query&) const override {
            return std::make_unique<wmi::FunctionCursor>([]() -> std::optional<wmi::Instance> {
                throw wmi::Error(wmi::Error::Code::ProviderFailure, "no echo socket");
            });
        }
    };
    replaceProvider(original, std::make_shared<FailingPing>());
    original.directory = directory::makeUnreachableDirectory("no server for aa.bb.cc");
    QByteArray text;
    Machine replay = replayOf(original, &text);
    EXPECT_TRUE(text.contains(R"("Win32_PingStatus": {"error": "no echo socket"})")) << text.data();
    EXPECT_TRUE(text.contains(R"("directory": {"error": "no server for aa.bb.cc"})"));
    expectSameReports(original, replay, "failing ping and directory");
}

TEST_F(SnapshotTest, ValuesOfEveryKindSurviveTheFile) {
    const QByteArray json = R"({"torvix-machine": 1,
      "clock": {"now": "2024-04-01T08:05:09", "tickCount": 3725000},
      "system": {"processors": 2},
      "wmi": {"Win32_Processor": [{"Name": "a\"b\\c\tline\nend\u0001 日本 😀", "N": null,
          "B": false, "I": -9223372036854775807, "D": 2.0, "E": 1.5e-300,
          "A": [1, "x", null], "O": {"object": {"Inner": [2.5]}}}]}})";
    Machine original = parseMachineFile(json, "kinds.json", false);
    QByteArray text;
    Machine replay = replayOf(original, &text);
    auto first = [](Machine& m) {
        return *m.wmi->ConnectServer().ExecQuery("SELECT * FROM Win32_Processor").next();
    };
    const wmi::Instance a = first(original), b = first(replay);
    ASSERT_EQ(a.properties().size(), b.properties().size());
    for (std::size_t k = 0; k < a.properties().size(); ++k) {
        EXPECT_EQ(a.properties()[k].name, b.properties()[k].name);
        EXPECT_EQ(a.properties()[k].value.kind(), b.properties()[k].value.kind())
            << a.properties()[k].name.toStdString();
        EXPECT_TRUE(a.properties()[k].value == b.properties()[k].value)
            << a.properties()[k].name.toStdString();
    }
    // Functions the file does not answer stay unanswered.
    EXPECT_FALSE(text.contains("\"screen\""));
    EXPECT_THROW(replay.system->screenSize(), Failure);
    // A text that held bytes which were not UTF-8 keeps them.
    EXPECT_EQ(machinefile::jsonString(QString(QChar(0xDCFF)) + "x"), QByteArray(R"("\udcffx")"));
}

TEST_F(SnapshotTest, DirectoryAnswersReplay) {
    test::PrivateSlapd slapd;
    if (!slapd.start(test::directoryLdif())) GTEST_SKIP() << slapd.why().toStdString();
    // user1 has a date, "dup" two objects (the last one's date stands), "never" none; then the
    // server is gone.
    struct Row {
        QString user;
        QString expected;
    };
    const Row rows[] = {{"User1", "2024/04/01"}, {"dup", "2024/05/06"}, {"never", "初回設定のみ"}};
    for (const Row& row : rows) {
        QByteArray json;
        {
            QFile f(test::dataPath("machines/office_pc.json"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            json = f.readAll().replace("\"User1\"", "\"" + row.user.toUtf8() + "\"");
        }
        Machine original = parseMachineFile(json, "office.json", false);
        directory::LdapDirectoryOptions options;
        options.uri = slapd.uri();
        original.directory = directory::makeLdapDirectory(options);
        Machine replay = replayOf(original);
        const QByteArray live = report(original, "Form1", CommandLine::Format::Text);
        EXPECT_TRUE(live.contains("Text32\t" + row.expected.toUtf8())) << live.data();
        EXPECT_EQ(live, report(replay, "Form1", CommandLine::Format::Text))
            << row.user.toStdString();
    }
    slapd.stop();
    Machine original = machineFile("office_pc.json");
    directory::LdapDirectoryOptions options;
    options.uri = slapd.uri();
    original.directory = directory::makeLdapDirectory(options);
    Machine replay = replayOf(original);
    const QByteArray live = report(original, "Form1", CommandLine::Format::Text);
    EXPECT_TRUE(live.contains("Text32\tサーバ未接続"));
    EXPECT_EQ(live, report(replay, "Form1", CommandLine::Format::Text));
}

TEST_F(SnapshotTest, PrintersFromCupsUpAndDownReplay) {
    test::PrivateCupsd cupsd;
    if (!cupsd.start()) GTEST_SKIP() << cupsd.why().toStdString();
    ASSERT_TRUE(cupsd.addQueue("Office_A4", "socket://127.0.0.1:9"));
    ASSERT_TRUE(cupsd.addQueue("Lab", "ipp://user:secret@127.0.0.1:631/printers/lab"));
    ASSERT_TRUE(cupsd.setDefault("Lab"));
    qputenv("CUPS_SERVER", cupsd.server().toUtf8());
    for (bool up : {true, false}) {
        if (!up) cupsd.stop();
        Machine original = machineFile("office_pc.json");
        replaceProvider(original, std::make_shared<live::PrinterProvider>(500));
        Machine replay = replayOf(original);
        const QByteArray live = report(original, "Form5", CommandLine::Format::Text);
        EXPECT_EQ(live.contains("Lab"), up) << live.data();
        EXPECT_EQ(live, report(replay, "Form5", CommandLine::Format::Text));
        EXPECT_EQ(report(original, "Form1", CommandLine::Format::Text),
                  report(replay, "Form1", CommandLine::Format::Text));
    }
    qunsetenv("CUPS_SERVER");
}

TEST_F(SnapshotTest, WritesWholeFilesOnly) {
    const QString target = dir.filePath("pc.json");
    EXPECT_EQ(writeWholeFile(target, "old"), QString());
    EXPECT_EQ(writeWholeFile(target, "new content"), QString());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new content");
    f.close();

    // A folder nobody may write to: a message, and nothing left behind there.
    QDir(dir.path()).mkdir("locked");
    const QString locked = dir.filePath("locked");
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    const QString refused = writeWholeFile(locked + "/pc.json", "x");
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused.startsWith("cannot write \"" + locked + "/pc.json\": "))
            << refused.toStdString();
        EXPECT_TRUE(QDir(locked)
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A folder that is not there, and a folder in the way of the file.
    EXPECT_FALSE(writeWholeFile(dir.filePath("none/pc.json"), "x").isEmpty());
    EXPECT_FALSE(writeWholeFile(locked, "x").isEmpty());
}

// The history keeps what the window shows for 100 starts, newest first: up to the first shutdown
// after the 100th start. S start, D shutdown, A a start in another log.
TEST_F(SnapshotTest, HistoryKeepsWhatTheWindowShows) {
    const QString pairs = QString("SD").repeated(99);
    const std::vector<std::pair<QString, int>> cases = {{pairs, 198},
                                                        {pairs + "SDSD", 200},
                                                        {pairs + "SSSSDSD", 203},
                                                        {"D" + pairs + "SDSD", 201},
                                                        {pairs + "SADSD", 201},
                                                        {QString("S").repeated(120), 120}};
    for (const auto& [events, kept] : cases) {
        std::vector<QByteArray> json;
        for (const QChar e : events)
            json.push_back(test::logEvent(e == 'D' ? 6006 : 6005, "20240401080000.000000+540",
                                          e == 'A' ? "Application" : "System"));
        Machine original = parseMachineFile(test::logMachineJson(json), "events.json", false);
        Machine replay = replayOf(original);
        EXPECT_EQ(replay.wmi->ConnectServer().ExecQuery("SELECT * FROM Win32_NTLogEvent").count(),
                  kept);
    }
}

// A snapshot over the limit says how large it is and which part is the largest.
TEST_F(SnapshotTest, TooLargeSaysWhichPart) {
    machinefile::MachineDescription d;
    d.classes = {{"Win32_OperatingSystem", {}, std::nullopt}, {"Win32_Product", {}, std::nullopt}};
    for (int k = 0; k < 3000; ++k)  // one in thirty to the first
        d.classes[k % 30 ? 1 : 0].instances.push_back({"X", {{"Name", QString(400, 'x')}}});
    const QByteArray text = machinefile::machineFileText(d);
    EXPECT_EQ(snapshotSizeProblem(d, text, 1024 * 1024),
              "the snapshot would be 1.2 MB, more than a machine file may hold (1.0 MB); the "
              "largest part is the installed software list (Win32_Product), 1.2 MB");
}

TEST_F(SnapshotTest, ItemTableAsText) {
    Machine m = machineFile("office_pc.json");
    ReportUserInterface ui;
    struct NoProgram : ProgramControl {
        void removeCloseBox() override {}
        void endProgram() override {}
    } program;
    Form1Logic form1(m, ui, program);
    form1.runStartupSequence();
    form1.Timer2_Timer();
    QFile expected(test::dataPath("machines/office_pc.items.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(itemTableText(form1.model()), QString::fromUtf8(expected.readAll()));
}

// What stands at the path decides: replaced (new files for the owner only, old ones keeping owner
// and mode), written to as a stream, or refused. Links in a shared folder are followed only where
// the kernel's rule would; some cases need root (devices, files of another user).
TEST_F(SnapshotTest, TargetsAreReplacedWrittenOrRefused) {
    const QByteArray d = QFile::encodeName(dir.path()) + "/";
    ASSERT_EQ(::mkdir(d + "shared", 0), 0);
    ASSERT_EQ(::chmod(d + "shared", 01777), 0);
    const auto file = [&](const char* name, mode_t mode, uid_t uid) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write("old") == 3 &&
               ::chmod(d + name, mode) == 0 && ::chown(d + name, uid, 0) == 0;
    };
    const auto link = [&](const char* name, uid_t uid) {
        return file("victim", 0644, 0) && ::symlink("../victim", d + "shared/" + name) == 0 &&
               ::lchown(d + "shared/" + name, uid, static_cast<gid_t>(-1)) == 0;
    };
    const auto socket = [&] {
        sockaddr_un a{AF_UNIX, {}};
        std::strncpy(a.sun_path, d + "socket", sizeof a.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return bound;
    };
    const struct {
        const char* target;
        std::function<bool()> make;  // false: the case needs root
        const char* error;           // after "cannot write \"<target>\": "; "" for none
        const char* written;         // the file to hold the snapshot, with its mode and owner
        mode_t mode;
        uid_t uid;
    } cases[] = {
        {"new.json", [] { return true; }, "", "new.json", 0600, 0},
        {"old.json", [&] { return file("old.json", 0640, 65534); }, "", "old.json", 0640, 65534},
        {"null", [&] { return ::mknod(d + "null", S_IFCHR | 0600, makedev(1, 3)) == 0; }, "",
         nullptr, 0, 0},
        {"socket", socket, "not a regular file (a socket)", nullptr, 0, 0},
        {"folder", [&] { return ::mkdir(d + "folder", 0700) == 0; }, "Is a directory", nullptr, 0,
         0},
        {"shared/theirs", [&] { return link("theirs", 65534); }, "not following the link \"",
         "victim", 0644, 0},
        {"shared/mine", [&] { return link("mine", 0); }, "", "victim", 0644, 0},
    };
    if (::geteuid() != 0) GTEST_SKIP() << "devices and files of another user need root";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const QString target = dir.filePath(c.target);
        ASSERT_TRUE(c.make());
        struct stat before {
        }, after{};
        ::lstat(d + c.target, &before);
        const QString error = writeWholeFile(target, "snapshot");
        EXPECT_TRUE(*c.error ? error.startsWith("cannot write \"" + target + "\": " + c.error)
                             : error.isEmpty())
            << error.toStdString();
        ::lstat(d + c.target, &after);
        if (before.st_mode) {
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);  // no device is replaced
        }
        if (!c.written) continue;
        QFile f(dir.filePath(c.written));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), *c.error ? "old" : "snapshot");
        ::stat(d + c.written, &after);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, c.uid);
    }
    // A FIFO is written to once its reader comes, and stays a FIFO.
    ASSERT_EQ(::mkfifo(d + "fifo", 0600), 0);
    auto reader = std::async(std::launch::async, [&] {
        QFile f(dir.filePath("fifo"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    });
    EXPECT_EQ(writeWholeFile(dir.filePath("fifo"), "snapshot"), "");
    EXPECT_EQ(reader.get(), "snapshot");
    EXPECT_FALSE(QFileInfo(dir.filePath("fifo")).isFile());
}

// A full disk and a file-size limit are told by their causes; the limit's signal (SIGXFSZ) no
// longer ends the program.
TEST_F(SnapshotTest, WriteFailuresSayWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private full device needs root";
    ASSERT_EQ(::mknod(QFile::encodeName(dir.filePath("full")), S_IFCHR | 0600, makedev(1, 7)), 0);
    EXPECT_EQ(writeWholeFile(dir.filePath("full"), "x"),
              "cannot write \"" + dir.filePath("full") + "\": No space left on device");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = writeWholeFile(dir.filePath("big.json"), "more than four bytes");
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(error, "cannot write \"" + dir.filePath("big.json") + "\": File too large");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}
