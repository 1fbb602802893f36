#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/wmi/provider.h"

namespace torvix::live {

// Win32_Printer: one instance per CUPS destination (printer, class or lpoptions instance), in the
// order CUPS gives them, read from the server that CUPS_SERVER / client.conf name. A server that
// is down, unreachable, silent, or cut off or garbled in its reply fails the walk after at most
// `budgetMs` (no instances would say "no printers"); no print server at all gives none. Under an
// open WaitBudget scope the server is asked once and every query gets that answer.
class PrinterProvider : public wmi::ClassProvider {
  public:
    static constexpr int defaultBudgetMs = 1900;

    explicit PrinterProvider(int budgetMs = defaultBudgetMs);
    QString className() const override { return QStringLiteral("Win32_Printer"); }
    QStringList propertyNames() const override;
    std::unique_ptr<wmi::InstanceCursor> enumerate(const wmi::wql::Query& query) const override;

  private:
    struct Answer;
    int budgetMs_;
    std::shared_ptr<Answer> answer_;
};

// Whether libcups may find a print server, told without loading it (libcups brings Kerberos,
// TLS and DNS-SD libraries: milliseconds and megabytes a computer without CUPS need not pay).
// It may when a CUPS_* or IPP_PORT variable is set, when one of `files` exists (client.conf,
// the default domain socket), or when something on the loopback IPP port answers. A wrong "may"
// only costs loading libcups, which then finds no server itself.
bool printServerMayBeNamed(const QStringList& environmentNames, const QStringList& files);
// True unless every address of "localhost" refuses a connection to `port` within `waitMs`.
bool loopbackPortMayAnswer(int port, int waitMs);

// A device URI without its user information ("ipp://user:secret@host/p" -> "ipp://host/p");
// every other character stays as it was.
QString withoutCredentials(const QString& uri);

}  // namespace torvix::live
