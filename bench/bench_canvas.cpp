// Shows a workflow of 5,000 nodes and 5,000 links on the canvas: the scene built from the model with its first
// frame, then frames while panning, zooming, and with the whole workflow in view. Offscreen; run with --figures to
// print one "name: value unit" line per figure.

#include "BenchDiagram.h"
#include "canvas/CanvasScene.h"
#include "canvas/CanvasView.h"
#include "common/HeapSettings.h"
#include "diagram/DiagramContext.h"
#include "registration/SerializerInitializer.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>

using namespace tarnis;
using bench::millisecondsSince;

namespace {

// One frame painted now, as the screen would show it: offscreen windows are never exposed, so the view is
// rendered into an image of its size.
void paintFrame(CanvasView& view)
{
    static QImage frame;
    if (frame.size() != view.viewport()->size())
        frame = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&frame);
}

double frameMs(CanvasView& view)
{
    const auto start = std::chrono::steady_clock::now();
    paintFrame(view);
    return millisecondsSince(start);
}

// The median of a few frames after each step, so that one slow frame does not decide.
template <class Step>
double medianFrameMs(CanvasView& view, int frames, Step step)
{
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step(i);
        paintFrame(view);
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

    DiagramContext context;
    bench::buildDiagram(context.policySet, true);
    context.policySet.setSelectedComponentId(std::nullopt);

    auto start = std::chrono::steady_clock::now();
    CanvasView view(context);
    view.resize(1280, 800);
    view.show();
    frameMs(view);
    const double loadMs = millisecondsSince(start);
    if (view.canvasScene()->items().size() < static_cast<std::size_t>(bench::kNodes) * 4) {
        std::fprintf(stderr, "unexpected result: scene items\n");
        return 1;
    }

    const double panMs = medianFrameMs(view, 60, [&](int i) {
        const QPointF pan = view.panOffset();
        view.setViewState(pan + QPointF(i % 2 == 0 ? -40 : 20, -15), view.scale());
    });
    const QPointF centre(640, 400);
    const double zoomMs = medianFrameMs(view, 40, [&](int i) { view.zoomAt(centre, i % 2 == 0 ? 1.25 : 0.8); });
    view.zoomToFit();
    frameMs(view);
    const double fitMs = medianFrameMs(view, 20, [&](int i) {
        view.setViewState(view.panOffset() + QPointF(i % 2 == 0 ? 10 : -10, 0), view.scale());
    });

    std::printf("canvas.load_5000_ms: %.1f ms\n", loadMs);
    std::printf("canvas.pan_frame_ms: %.2f ms\n", panMs);
    std::printf("canvas.zoom_frame_ms: %.2f ms\n", zoomMs);
    std::printf("canvas.all_in_view_frame_ms: %.2f ms\n", fitMs);
    return 0;
}
