// What the file rules cost, beside what the toolkit alone costs:
// - a settings read that first checks the file for outside changes (one
//   stat) beside QSettings::value() on its cache, which sees no such change;
// - a settings read right after another program changed the file (re-read);
// - the running monitor's twice-a-second check of "ipignore.dat";
// - a bounded, non-blocking read of a 1 MiB banner beside QFile::readAll().
#include "core/SettingsStore.h"
#include "monitor/CIpIgnoreList.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vantrel;

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

void WriteSettings(const QString& path, int toolTip)
{
    const QString temp = path + QStringLiteral(".new");
    QFile f(temp);
    f.open(QIODevice::WriteOnly);
    f.write("[Settings]\nKeepOnTop=1\nStartCount=12\nToolTip=" + QByteArray::number(toolTip) +
            "\nLastTimeAsked=1700000000\n[Proxy]\nProxyPort=8080\n");
    f.close();
    std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData());
}

SettingsStore& Store()
{
    static SettingsStore store(QStringLiteral("Orvell Software"), QStringLiteral("Bench"));
    return store;
}

void BM_SettingsGet_Unchanged(benchmark::State& state)
{
    WriteSettings(Store().FileName(), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Store().Get(settings::ToolTip));
}
BENCHMARK(BM_SettingsGet_Unchanged);

// The peer: the toolkit's own cached read, which never looks at the file.
void BM_QSettingsValue_Peer(benchmark::State& state)
{
    WriteSettings(Folder().filePath(QStringLiteral("peer.conf")), 1);
    QSettings s(Folder().filePath(QStringLiteral("peer.conf")), QSettings::IniFormat);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.value(QStringLiteral("Settings/ToolTip")).toInt());
}
BENCHMARK(BM_QSettingsValue_Peer);

void BM_SettingsGet_AfterOutsideChange(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteSettings(Store().FileName(), ++value % 3);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Store().Get(settings::ToolTip));
    }
}
BENCHMARK(BM_SettingsGet_AfterOutsideChange);

void BM_IgnoreListCheck_Unchanged(benchmark::State& state)
{
    const QString path = Folder().filePath(QStringLiteral("ipignore.dat"));
    std::vector<quint32> entries(100);
    for (quint32 i = 0; i < entries.size(); ++i)
        entries[i] = 0x0A000000u + i;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(CIpIgnoreList::Serialize(entries));
    f.close();
    CIpIgnoreList list(path);
    list.Load();
    for (auto _ : state)
        benchmark::DoNotOptimize(list.ReloadIfChanged());
}
BENCHMARK(BM_IgnoreListCheck_Unchanged);

QString Banner()
{
    const QString path = Folder().filePath(QStringLiteral("banner.gif"));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1 << 20, 'G'));
    }
    return path;
}

void BM_ReadRegularFile_1MiB(benchmark::State& state)
{
    const QString path = Banner();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadRegularFile(path, 1 << 20).bytes.size());
}
BENCHMARK(BM_ReadRegularFile_1MiB);

// The peer: the toolkit's reader, with no type check and no bound.
void BM_QFileReadAll_1MiB_Peer(benchmark::State& state)
{
    const QString path = Banner();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(f.readAll().size());
    }
}
BENCHMARK(BM_QFileReadAll_1MiB_Peer);

}  // namespace

int main(int argc, char** argv)
{
    // Settings live in a folder of the benchmark's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder().path()));
    QCoreApplication app(argc, argv);
    QDir().mkpath(Folder().filePath(QStringLiteral("Orvell Software")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
