#include <QCoreApplication>
#include <gmock/gmock.h>

#include "support/TestLogging.h"

// Every test program runs inside a QCoreApplication so that queued signals,
// timers and QSignalSpy work as they do in the terminal.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    qztest::installTestLogging();
    return RUN_ALL_TESTS();
}
