// Shows a data table of 100,000 records in the record grid: the time from the table to the first painted frame,
// frames while scrolling by pages and jumping to the end, and the time to reread the table after a record was added
// (what the data table panel does while a run writes). Offscreen; run with --figures to print one "name: value unit"
// line per figure.

#include "common/HeapSettings.h"
#include "controls/GridView.h"
#include "controls/RecordGrid.h"
#include "dataset/DualSyncTable.h"
#include "registration/SerializerInitializer.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace tarnis;

namespace {

constexpr int kRecords = 100'000;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void paintFrame(QWidget& widget)
{
    static QImage frame;
    if (frame.size() != widget.size())
        frame = QImage(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&frame);
}

template <class Step>
double medianFrameMs(QWidget& widget, int frames, Step step)
{
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step(i);
        QApplication::processEvents();
        paintFrame(widget);
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    restartWithHeapSettings(argv);
    QApplication app(argc, argv);
    SerializerInitializer::init();

    // Collected product records: six fields, texts of typical lengths.
    auto table = std::make_shared<DualSyncTable>("bench", "商品");
    for (int i = 0; i < kRecords; ++i) {
        table->addOrUpdate(Value {{"code", std::to_string(1'000'000 + i)}, {"name", "商品名称 " + std::to_string(i)},
                               {"price", 10.5 + i % 100}, {"stock", i % 37}, {"url", "https://shop.example/item/" + std::to_string(i)},
                               {"note", i % 3 == 0 ? Value() : Value("备注文字")}},
            {}, false);
    }

    RecordGrid grid;
    grid.resize(1280, 800);
    grid.show();
    QApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    grid.setTable(table);
    QApplication::processEvents();
    paintFrame(grid);
    const double showMs = millisecondsSince(start);
    if (grid.view()->model()->rowCount() != kRecords || grid.view()->model()->columnCount() != 6) {
        std::fprintf(stderr, "unexpected result: grid size\n");
        return 1;
    }

    QScrollBar* bar = grid.view()->verticalScrollBar();
    const double scrollMs = medianFrameMs(grid, 60, [&](int i) { bar->setValue(bar->value() + (i % 4 == 3 ? -bar->pageStep() : bar->pageStep())); });
    const double jumpMs = medianFrameMs(grid, 20, [&](int i) { bar->setValue(i % 2 == 0 ? bar->maximum() : bar->minimum()); });
    int added = 0;
    const double reloadMs = medianFrameMs(grid, 10, [&](int) {
        table->addOrUpdate(Value {{"code", "new" + std::to_string(added++)}}, {}, false);
        grid.reload();
    });

    std::printf("grid.show_100k_ms: %.1f ms\n", showMs);
    std::printf("grid.scroll_frame_ms: %.2f ms\n", scrollMs);
    std::printf("grid.jump_frame_ms: %.2f ms\n", jumpMs);
    std::printf("grid.reload_100k_ms: %.2f ms\n", reloadMs);
    return 0;
}
