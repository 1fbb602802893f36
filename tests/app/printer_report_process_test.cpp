#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/private_cupsd.h"

using torvix::test::PrivateCupsd;

namespace {

// The list lines the printer window should show, worked out from what lpstat says.
QStringList linesFromLpstat(const QString& lpstat) {
    QStringList names;
    QString defaultName;
    QHash<QString, QString> devices;
    static const QRegularExpression printer(QStringLiteral("^printer (\\S+) "));
    static const QRegularExpression deflt(QStringLiteral("^system default destination: (\\S+)"));
    static const QRegularExpression device(QStringLiteral("^device for (\\S+): (.*)$"));
    static const QRegularExpression userInfo(QStringLiteral("^([a-z][a-z0-9+.-]*://)[^/]*@"));
    for (const QString& line : lpstat.split(QLatin1Char('\n'))) {
        if (auto m = printer.match(line); m.hasMatch()) names << m.captured(1);
        if (auto m = deflt.match(line); m.hasMatch()) defaultName = m.captured(1);
        if (auto m = device.match(line); m.hasMatch()) {
            QString uri = m.captured(2);
            if (uri.startsWith('/')) uri.prepend("file:");  // lpstat shows file: URIs bare
            devices[m.captured(1)] = uri.replace(userInfo, "\\1");
        }
    }
    QStringList out;
    for (const QString& name : names) {
        QString line = name + "     ポート : " + devices.value(name);
        if (name == defaultName) line += "   通常使うプリンター";
        out << line;
    }
    return out;
}

}  // namespace

TEST(PrinterReportProcess, AgreesWithLpstatOnAPrivateCupsd) {
    PrivateCupsd cupsd;
    if (!cupsd.start()) GTEST_SKIP() << cupsd.why().toStdString();
    ASSERT_TRUE(cupsd.addQueue("Gamma", "file:///dev/null"));
    ASSERT_TRUE(cupsd.addQueue("beta_laser", "ipp://user:secret@127.0.0.1:9/printers/x"));
    ASSERT_TRUE(cupsd.addQueue("Alpha", "socket://127.0.0.1:9"));
    ASSERT_TRUE(cupsd.setDefault("beta_laser"));

    // No user lpoptions or LPDEST: both sides then name the server's default.
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString lpstat = cupsd.client("lpstat", {"-p", "-d", "-v"});
    qputenv("HOME", savedHome);
    const QStringList expected = linesFromLpstat(lpstat);
    ASSERT_EQ(expected.size(), 3) << lpstat.toStdString();
    EXPECT_EQ(expected.filter("通常使うプリンター").size(), 1);
    EXPECT_FALSE(expected.join('\n').contains("secret"));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", cupsd.server());
    env.insert("HOME", home.path());
    env.remove("LPDEST");
    env.remove("PRINTER");
    env.remove("DISPLAY");
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    p.start(QStringLiteral(TORVIX_BINARY), {"--report", "--window", "Form5"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QStringList shown, rest;
    for (const QString& line :
         QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields.size() == 3 && fields[0] == "List1")
            shown << fields[1];
        else
            rest << line;
    }
    EXPECT_EQ(shown.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(rest, QStringList({"Command1\t表示終了\t"}));
}
