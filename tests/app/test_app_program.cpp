// The program's start-up sequence, run as a process: "log.txt" emptied,
// the splash closed by its (shortened) timer, the greeting and OpenGL lines,
// and "e1Out.txt" written with and without "cabeca.obj". The process is
// ended once the self-test has reported. The sample study writer, run as
// run.sh runs it.
#include "tests/support/lumoTestDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

QString scratch(const QString& name)
{
    const char* env = std::getenv("LUMO_TEST_TMP");
    QDir dir(QString(env && *env ? env : "/tmp") + "/" + name);
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

void write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(AppProgram, StartUpSequence)
{
    const struct {
        const char* name;
        const char* obj;      // null: no "cabeca.obj"
        const char* loadLine;
        const char* reportStart;
    } cases[] = {
        { "without_mesh", nullptr, "loadout is not ok!\n",
          "Failed to Load File. May have failed to find it or it was not an .obj file.\n" },
        { "with_mesh", "o head\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "loadout is ok!\n", "Mesh 0: head\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = scratch(c.name);
        write(dir + "/log.txt", "an old log\n");
        if (c.obj)
            write(dir + "/cabeca.obj", c.obj);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMO_SPLASH_MS", "1");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        // The program connects to the display as the test programs do: one
        // at a time, until it has reported its OpenGL support.
        std::unique_ptr<lumoTest::DisplayConnection> connecting(new lumoTest::DisplayConnection());
        program.start(LUMO_PROGRAM, QStringList());
        ASSERT_TRUE(program.waitForStarted(20000));

        QByteArray out;
        for (int i = 0; i < 240 && !out.contains(c.loadLine); ++i) {
            if (program.state() == QProcess::NotRunning)
                break;
            program.waitForReadyRead(500);
            out += program.readAllStandardOutput();
            if (out.contains("OpenGL support"))
                connecting.reset();
        }
        connecting.reset();
        // "loadout is ok!" comes before the report is written: wait for it.
        for (int i = 0; i < 80 && !read(dir + "/e1Out.txt").startsWith(c.reportStart); ++i) {
            if (program.state() == QProcess::NotRunning)
                break;
            program.waitForReadyRead(250);
            out += program.readAllStandardOutput();
        }
        const bool running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(10000);
        out += program.readAllStandardOutput();

        EXPECT_TRUE(running) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(out.startsWith("*** Hello ***\nThis system has OpenGL support\n")) << out.toStdString();
        EXPECT_TRUE(out.contains(c.loadLine)) << out.toStdString();
        EXPECT_EQ(read(dir + "/log.txt"), QByteArray());
        const QByteArray report = read(dir + "/e1Out.txt");
        EXPECT_TRUE(report.startsWith(c.reportStart)) << report.toStdString();
        if (!c.obj) {
            EXPECT_EQ(report, QByteArray(c.reportStart));
        }
    }
}

// Run again on its folder, the writer writes only the parts that are gone
// and says so; parts still there are kept as they are, which it says too.
TEST(AppProgram, SampleStudyWriterTellsWhatItWroteAndWhatItKept)
{
    const QString dir = scratch("sample_study");
    auto run = [&dir]() {
        QProcess writer;
        writer.start(LUMO_SAMPLE_STUDY, QStringList{"--small", dir});
        EXPECT_TRUE(writer.waitForFinished(60000));
        EXPECT_EQ(writer.exitCode(), 0);
        return QString::fromUtf8(writer.readAllStandardOutput());
    };
    EXPECT_EQ(run(), QString("Sample study: wrote %1/CT\nSample study: wrote %1/MR\nSample study: wrote "
                             "%1/head.obj\nSample study: wrote %1/cortex.obj\n")
                         .arg(dir));
    ASSERT_TRUE(QFile::remove(dir + "/cortex.obj"));
    ASSERT_TRUE(QFile::remove(dir + "/MR/img0003.dcm"));
    EXPECT_EQ(run(), QString("Sample study: wrote %1/cortex.obj\n").arg(dir));
    EXPECT_EQ(run(), QString("Sample study in %1: every part is there already and was kept as it is; nothing was "
                             "written (delete the folder to write it anew).\n")
                         .arg(dir));
    EXPECT_FALSE(QFile::exists(dir + "/MR/img0003.dcm"));
}
