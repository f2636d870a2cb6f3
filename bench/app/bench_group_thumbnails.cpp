// Harness of bench/app/run.sh: reads the thumbnails of the slides named on
// the command line as the Open Group Files dialog does (the main window's
// thumbnail reader, its worker threads, results delivered to the event
// loop), and one after another on this thread for comparison; prints one
// row per run.
//
//   bench_group_thumbnails RUNS URL...

#include "app/GroupThumbnails.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

using lumavo::app::CThumbnailReader;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_group_thumbnails RUNS URL...\n");
        return 2;
    }
    const int runs = std::max(1, args[1].toInt());
    const QStringList urls = args.mid(2);

    CThumbnailReader reader;
    std::vector<double> pooled, serial;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<CThumbnailReader::Request> requests;
        for (int i = 0; i < urls.size(); ++i)
            requests.push_back({i, urls[i]});
        int got = 0, arrived = 0;
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        auto batch = reader.Start(requests, {}, &app, [&](int, std::shared_ptr<CDib> thumbnail) {
            ++arrived;
            got += thumbnail ? 1 : 0;
            if (arrived == static_cast<int>(requests.size()))
                loop.quit();
        });
        loop.exec();
        pooled.push_back(timer.nsecsElapsed() / 1e6);
        failures += static_cast<int>(requests.size()) - got;

        timer.restart();
        for (const QString& url : urls)
            failures += lumavo::app::LoadTmapThumbnail(url, {}) ? 0 : 1;
        serial.push_back(timer.nsecsElapsed() / 1e6);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%-44s %8s %10s %10s %10s\n", "thumbnails of slides over HTTP", "slides", "median ms", "min ms",
                "max ms");
    std::printf("%-44s %8lld %10.1f %10.1f %10.1f\n", "thumbnail reader (dialog, worker threads)",
                static_cast<long long>(urls.size()), median(pooled), *std::min_element(pooled.begin(), pooled.end()),
                *std::max_element(pooled.begin(), pooled.end()));
    std::printf("%-44s %8lld %10.1f %10.1f %10.1f\n", "one after another on one thread",
                static_cast<long long>(urls.size()), median(serial), *std::min_element(serial.begin(), serial.end()),
                *std::max_element(serial.begin(), serial.end()));
    std::printf("runs: %d, thumbnails missing: %d\n", runs, failures);
    return failures == 0 ? 0 : 1;
}
