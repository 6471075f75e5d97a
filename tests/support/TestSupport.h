#pragma once

#include "files/AppDirs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tarnis::test {

// A fresh application directory per test, removed afterwards.
class TempAppDir {
public:
    TempAppDir();
    ~TempAppDir();
    std::string path() const;
    std::string file(const std::string& relative) const;

private:
    QTemporaryDir _dir;
};

// Runs a coroutine to its end in a local event loop; fails the test when it takes longer than `timeoutMs`.
template <class T>
T runTask(QCoro::Task<T> task, int timeoutMs = 20000)
{
    QEventLoop loop;
    bool finished = false;
    std::optional<T> result;
    std::exception_ptr error;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    auto running = wrapper();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!finished)
        loop.exec();
    if (!finished)
        throw std::runtime_error("coroutine timed out");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void runTask(QCoro::Task<> task, int timeoutMs = 20000);

// Processes events for `ms` milliseconds.
void pumpEvents(int ms = 0);

// While it lives, a write that would make any file longer than `bytes` fails, for root as well (a file size
// limit, not permissions, which root ignores).
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long _soft;
    unsigned long long _hard;
    void (*_previousHandler)(int);
};

// Reads a file from tests/fixtures.
std::string fixture(const std::string& relative);

} // namespace tarnis::test
