/*
 * Test helpers that change process-wide settings for a scope and put them back on destruction, and
 * that drive Qt's event loop until a coroutine ends or a time has passed.
 */
#include "support/TestSupport.h"

#include "files/FileIO.h"

#include <sys/resource.h>

#include <csignal>

namespace tarnis::test {

TempAppDir::TempAppDir()
{
    setApplicationDirectory(_dir.path().toStdString());
}

TempAppDir::~TempAppDir()
{
    resetApplicationDirectory();
}

std::string TempAppDir::path() const
{
    return _dir.path().toStdString();
}

std::string TempAppDir::file(const std::string& relative) const
{
    return joinPath(path(), relative);
}

void runTask(QCoro::Task<> task, int timeoutMs)
{
    // The template stores its result in a std::optional, which cannot hold void, so the task is
    // wrapped in one that returns a bool. The task is a parameter, not a capture, and so lives in
    // the coroutine's own frame.
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runTask<bool>(wrapped(std::move(task)), timeoutMs);
}

void pumpEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The body runs before the test, so 0 ms still processes one round.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    _soft = limit.rlim_cur;
    _hard = limit.rlim_max;
    // Without this the first write past the limit kills the process instead of failing.
    _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops; with the hard one kept, the destructor may raise it again without
    // privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    limit.rlim_cur = _soft;
    limit.rlim_max = _hard;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, _previousHandler);
}

std::string fixture(const std::string& relative)
{
    return readTextFile(std::string(TARNIS_FIXTURES_DIR) + "/" + relative);
}

} // namespace tarnis::test
