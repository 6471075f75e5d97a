// Regular expressions as a scraping workflow uses them: every link of 5 MB of generated HTML, and many searches of a
// short text with a pattern from the cache. Run with --figures to print one "name: value unit" line per figure.
// Each figure is the best of a few runs, which keeps it comparable on a busy shared machine. With --page FILE the
// generated page is also written to FILE, for timing the same scan elsewhere (bench/v8_regex.js). With --repeat N
// each figure is timed N times over (for a profiler to see one part at a time), --only scan|short runs one part.

#include "regex/EcmaRegex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace tarnis;

namespace {

constexpr std::size_t kHtmlBytes = 5 * 1024 * 1024;
int kRuns = 5;
constexpr int kShortSearches = 100'000;

std::string makeHtml(std::size_t& links)
{
    std::string html = "<html><body>\n";
    links = 0;
    for (int i = 0; html.size() < kHtmlBytes; ++i) {
        html += "<div class=\"item\"><h3>商品 " + std::to_string(i) + "</h3><p>价格：" + std::to_string(i % 997)
            + " 元，库存充足，欢迎选购。</p>";
        if (i % 3 == 0) {
            html += "<a href=\"https://example.com/item/" + std::to_string(i) + "?ref=list\">详情</a>";
            ++links;
        }
        html += "</div>\n";
    }
    return html + "</body></html>\n";
}

template <class Action>
double bestMs(Action action)
{
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        action();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    bool figures = false;
    const char* page = nullptr;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--figures") == 0)
            figures = true;
        else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
            page = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            kRuns = std::max(1, std::atoi(argv[++i]));
    }
    std::size_t links = 0;
    const std::string html = makeHtml(links);
    if (page && !std::ofstream(page, std::ios::binary).write(html.data(), static_cast<std::streamsize>(html.size()))) {
        std::fprintf(stderr, "cannot write %s\n", page);
        return 1;
    }

    const bool scan = !only || std::strcmp(only, "scan") == 0;
    const bool search = !only || std::strcmp(only, "short") == 0;
    std::size_t found = links;
    const double scanMs = !scan ? 0 : bestMs([&] { found = EcmaRegex(R"re(<a href="([^"]+)">)re").allMatches(html).size(); });
    if (found != links) {
        std::fprintf(stderr, "found %zu links of %zu\n", found, links);
        return 1;
    }

    const std::string shortText = "订单 20240601-8812 已发货，预计 3 天送达";
    std::size_t hits = search ? 0 : static_cast<std::size_t>(kRuns) * kShortSearches;
    const double shortMs = !search ? 0 : bestMs([&] {
        for (int i = 0; i < kShortSearches; ++i)
            hits += EcmaRegex(R"((\d+)-(\d+))").firstMatch(shortText).has_value();
    });
    if (hits != static_cast<std::size_t>(kRuns) * kShortSearches) {
        std::fprintf(stderr, "unexpected short-search hits %zu\n", hits);
        return 1;
    }

    if (scan)
        std::printf("regex.scan_5mb_ms: %.2f ms\n", scanMs);
    if (search)
        std::printf("regex.short_search_us: %.2f us\n", shortMs * 1000.0 / kShortSearches);
    if (!figures)
        std::printf("(%zu bytes of HTML, %zu links)\n", html.size(), links);
    return 0;
}
