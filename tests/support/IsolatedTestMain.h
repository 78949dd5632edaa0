/*
 * Points the user folder variables of the whole process at subfolders of one temporary directory,
 * then runs a test object inside a Qt application. The generated main() does this before it
 * creates the application, so that nothing Qt looks up at start-up sees the real folders. The
 * directory is declared first and therefore destroyed last, after the test object and the
 * application have finished with their files.
 */
#pragma once

// A QtTest main() that gives the test its own settings, data and runtime
// folders in a temporary directory, so tests never touch the user's files
// and can run in parallel.

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace testsupport {

// Only the path is taken from dir, which must outlive everything that uses these folders.
inline void isolateUserFolders(const QTemporaryDir& dir)
{
    const QString root = dir.path();
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        QDir(root).mkpath(QLatin1String(sub));
    qputenv("HOME", (root + "/home").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());
    // The runtime folder is for its owner alone (mode 0700); Qt checks this and complains about
    // wider permissions.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
}

} // namespace testsupport

// Like QTEST_MAIN / QTEST_GUILESS_MAIN, with isolated user folders.
#define VANTOR_TEST_MAIN_IMPL(AppType, TestObject)                                                  \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QTemporaryDir isolatedRoot;                                                                \
        testsupport::isolateUserFolders(isolatedRoot);                                             \
        AppType app(argc, argv);                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// For tests that need widgets.
#define VANTOR_TEST_MAIN(TestObject) VANTOR_TEST_MAIN_IMPL(QApplication, TestObject)
// For tests without a display. setAttribute is a static member of QCoreApplication, so the shared
// body compiles for both types.
#define VANTOR_TEST_GUILESS_MAIN(TestObject) VANTOR_TEST_MAIN_IMPL(QCoreApplication, TestObject)
