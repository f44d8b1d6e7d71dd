// quote_demo: the quote client library run by a small host program against a
// simulated quote feed. `quote_demo --help` lists the options.

#include <QCoreApplication>

#include "DemoHost.h"
#include "DemoOptions.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quote_demo");

    demo::TDemoOptions options;
    int exitCode = 0;
    if (!demo::parseDemoOptions(QCoreApplication::arguments(), options, exitCode))
        return exitCode;

    demo::CDemoHost host(options);
    if (!host.start())
        return 1;
    const int result = QCoreApplication::exec();
    host.shutdown();
    return result;
}
