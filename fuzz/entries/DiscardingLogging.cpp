#include <memory>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggerrepository.h>
#include <log4cxx/spi/loggingevent.h>

#include "FuzzEntries.h"
#include "host/utils/LogCenter.h"

namespace qzfuzz {
namespace {

// Takes each line (so it has been formatted) and keeps nothing.
class DiscardingAppender : public log4cxx::AppenderSkeleton {
public:
    DiscardingAppender() { setName("qzfuzz-discard"); }
    void close() override {}
    bool requiresLayout() const override { return false; }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        (void)event->getRenderedMessage().size();
    }
};

} // namespace

void installDiscardingLogging()
{
    utils::CLogCenter::resetSwitches();
    const log4cxx::spi::LoggerRepositoryPtr repository = log4cxx::LogManager::getLoggerRepository();
    repository->setConfigured(true); // never look for a file of its own
    const log4cxx::LoggerPtr root = repository->getRootLogger();
    root->removeAllAppenders();
    root->addAppender(std::make_shared<DiscardingAppender>());
    root->setLevel(log4cxx::Level::getDebug());
}

} // namespace qzfuzz
