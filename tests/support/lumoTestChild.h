#ifndef LUMO_TEST_CHILD_H
#define LUMO_TEST_CHILD_H

// Runs a test binary again as a child with the given environment and waits
// for it; a child that does not end in time is killed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace lumoTest
{

struct ChildRun
{
    bool started = false;
    bool ended = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    std::string output; // standard output and error, merged
};

inline ChildRun runChild(const std::string& program, const QProcessEnvironment& env, const QString& dir,
                         int waitMs)
{
    ChildRun run;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(dir);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(program), QStringList());
    run.started = child.waitForStarted(20000);
    if (!run.started)
        return run;
    run.ended = child.waitForFinished(waitMs);
    if (!run.ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    run.output = child.readAll().toStdString();
    run.status = child.exitStatus();
    run.code = child.exitCode();
    return run;
}

} // namespace lumoTest

#endif
