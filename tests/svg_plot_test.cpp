/*
 * Feeds made-up targets and counter levels to a plot, writes the plot as SVG and checks what was
 * drawn by parsing the document again. The usual path runs from following_sine, with some bits
 * spoiled by lose_track, through plot_of and svg_of to parse_xml. Positions are mostly compared
 * with other drawn elements, such as the grid or a band's points, so the tests do not depend on
 * fixed margins. A plot is started with its width before any bits are added, and its columns widen
 * as more bits arrive.
 */
#include "plot/svg_plot.h"

#include "quality/quality_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "svg_reading.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Bits whose counter follows its target, a slow sine of the given amplitude, at the level just
// below it.
struct bits {
  // In units of counter levels, but fractional and free to go beyond the counter's range. Both
  // vectors hold one entry a bit and must be equally long, since plot_of takes the count from the
  // targets alone.
  std::vector<float> targets;
  std::vector<std::int8_t> levels;
};

bits following_sine(std::size_t count, float amplitude = 24) {
  bits b;
  for (std::size_t i = 0; i < count; ++i) {
    // At 0.003 radians a bit a full turn takes about 2094 bits, so plots of 400 bits show only the
    // first rise.
    const float target = amplitude * static_cast<float>(std::sin(0.003 * static_cast<double>(i)));
    b.targets.push_back(target);
    // The counter has the 64 levels -32 to 31. The clamp matters for amplitudes such as 40, where
    // the target leaves that range and the counter cannot follow.
    b.levels.push_back(static_cast<std::int8_t>(std::clamp(std::floor(target), -32.0f, 31.0f)));
  }
  return b;
}

// Drops the counter three levels below its target over bits first..end-1.
void lose_track(bits& b, std::size_t first, std::size_t end) {
  // Three below the floor lies 2.5 to 3.5 levels from target - 0.5, well past the 1.5 that still
  // counts as following. Nothing is clamped here: at the default amplitude the lowest result is
  // -27, which the counter can still hold. The end must not pass the number of bits.
  for (std::size_t i = first; i < end; ++i) {
    b.levels[i] = static_cast<std::int8_t>(std::floor(b.targets[i]) - 3);
  }
}

svg_plot plot_of(const bits& b, std::size_t width, const std::vector<std::size_t>& blocks = {}) {
  svg_plot plot;
  start_plot(plot, width);
  std::size_t fed = 0;
  // Block sizes are taken from the list in turn, starting over at its end, and the last block is
  // cut to what is left: {3} over ten bits gives 3, 3, 3 and 1. An empty list feeds everything at
  // once. A size of 0 passes on an empty block, so a list needs at least one other size for the
  // loop to end.
  for (std::size_t k = 0; fed < b.targets.size(); ++k) {
    const std::size_t block = std::min(
        blocks.empty() ? b.targets.size() : blocks[k % blocks.size()], b.targets.size() - fed);
    add_to_plot(plot, b.targets.data() + fed, b.levels.data() + fed, block);
    fed += block;
  }
  return plot;
}

// A sine over 400 bits in columns of four, with columns that lose one, two, three and all four
// of their bits, so that the shading takes each of its steps.
bits every_shade() {
  // The runs start at multiples of four and so stay within columns 10, 12, 14 and 16. This needs a
  // plot 100 columns wide; at 400 each bit would have a column of its own and only the darkest
  // step would appear.
  bits b = following_sine(400);
  lose_track(b, 40, 41);
  lose_track(b, 48, 50);
  lose_track(b, 56, 59);
  lose_track(b, 64, 68);
  return b;
}

// The caption's figures are the bit rate, the A value, the SNR, the segmental SNR and the share of
// bits lost, where 0.01 stands for 1 %, followed by a name that may be empty.
std::string svg_of(const svg_plot& plot,
                   const plot_caption& caption = {33075, 24, 18, 15, 0.01, ""}) {
  std::string out;
  write_svg(plot, caption, out);
  return out;
}

TEST(SvgPlot, SizesColumnsToCoverTheBits) {
  // A column holds a power of two of bits, the smallest that lets the width cover them all. A
  // million bits over 1200 columns need 834 each, so they get 1024 and fill 977 columns. A width
  // of 0 acts like 2 here: ten bits make two columns of eight.
  const struct {
    std::uint64_t bits;
    std::size_t width;
    std::uint64_t bits_per_column;
    std::size_t columns;
  } cases[] = {
      {0, 1200, 1, 0}, {5, 1200, 1, 5}, {1200, 1200, 1, 1200},      {1201, 1200, 2, 601},
      {10, 3, 4, 3},   {10, 0, 8, 2},   {1000000, 1200, 1024, 977}, {9, 3, 4, 3},
  };
  // Only the number of bits matters in this test, so the same 4096 are fed over and over instead
  // of building a million.
  const bits b = following_sine(4096);
  for (const auto& c : cases) {
    svg_plot plot;
    start_plot(plot, c.width);
    for (std::uint64_t fed = 0; fed < c.bits;) {
      // The minimum is taken in 64 bits and narrowed only once it is known to be at most 4096. The
      // last block of the million holds 576 bits.
      const auto block = static_cast<std::size_t>(std::min<std::uint64_t>(4096, c.bits - fed));
      add_to_plot(plot, b.targets.data(), b.levels.data(), block);
      fed += block;
    }
    EXPECT_EQ(plot.bits_per_column, c.bits_per_column) << c.bits << " in " << c.width;
    EXPECT_EQ(plot.columns.size(), c.columns) << c.bits << " in " << c.width;
    EXPECT_EQ(plot.bits_seen, c.bits);
  }
}

TEST(SvgPlot, KeepsEachColumnsRangesAndLostBits) {
  // Ten bits in three columns of four, the last holding two, fed three at a time, so that the
  // columns are merged twice. Bits 0, 2 and 3 lose track, counted in columns that are merged,
  // bits 4, 6 and 7, on either side of a merge, and the first of the last two.
  const bits b{{0.5f, 3.5f, -2, 1, 10, 10, 10, 10.2f, -40, -31.5f},
               {3, 3, -6, 4, 12, 10, 7, 7, -32, -32}};
  // Three columns hold 3 bits at one each, 6 at two and 12 at four. With blocks of three the
  // columns are therefore full just as a block ends, and the next block has to make room.
  const svg_plot plot = plot_of(b, 3, {3});
  ASSERT_EQ(plot.columns.size(), 3u);
  EXPECT_EQ(plot.bits_seen, 10u);
  const struct {
    float target_min, target_max;
    int level_min, level_max;
    std::uint64_t lost_bits;
  } expected[] = {{-2, 3.5f, -6, 4, 3}, {10, 10.2f, 7, 12, 3}, {-40, -31.5f, -32, -32, 1}};
  // The floats can be compared exactly, because a minimum or maximum is one of the fed values,
  // unchanged.
  for (std::size_t c = 0; c < 3; ++c) {
    const plot_column& column = plot.columns[c];
    EXPECT_EQ(column.target_min, expected[c].target_min) << "column " << c;
    EXPECT_EQ(column.target_max, expected[c].target_max) << "column " << c;
    EXPECT_EQ(column.level_min, expected[c].level_min) << "column " << c;
    EXPECT_EQ(column.level_max, expected[c].level_max) << "column " << c;
    EXPECT_EQ(column.lost_bits, expected[c].lost_bits) << "column " << c;
  }
  // The edge of losing track: 1.5 levels from target - 0.5 still follows.
  EXPECT_FALSE(lost_track(10, 8));
  // For a target of 10 the middle is 9.5: levels 8 and 11 lie exactly 1.5 away and follow, while 7
  // and 12 lie 2.5 away and are lost.
  EXPECT_TRUE(lost_track(10, 7));
  EXPECT_FALSE(lost_track(10, 11));
  EXPECT_TRUE(lost_track(10, 12));
}

TEST(SvgPlot, WritesWellFormedDocuments) {
  // The used columns are the bits divided by the bits a column, rounded up: 401 bits at width 100
  // need eight a column and fill 51.
  const struct {
    const char* name;
    bits fed;
    std::size_t width;
    std::size_t used_columns;
  } cases[] = {
      {"sine", following_sine(3000), 1200, 750},
      {"beyond the levels", following_sine(500, 40), 100, 63},
      {"more columns than bits", following_sine(5), 1200, 5},
      {"no bits", {}, 1200, 0},
      {"the last column part filled", following_sine(401), 100, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = svg_of(plot_of(c.fed, c.width));
    const xml_document doc = parse_xml(svg);
    // Stops the test on a parse error, since front() on an empty list of elements would be
    // undefined.
    ASSERT_EQ(doc.error, "");
    const xml_element& root = doc.elements.front();
    EXPECT_EQ(root.name, "svg");
    EXPECT_EQ(root.attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    // A viewBox of the document's own size makes one unit one pixel, so a column is drawn one
    // pixel wide.
    EXPECT_EQ(root.attributes.at("viewBox"),
              "0 0 " + root.attributes.at("width") + " " + root.attributes.at("height"));
    EXPECT_GE(number(root, "width"), static_cast<double>(c.used_columns));
    EXPECT_FALSE(has_three_decimals(svg));
    EXPECT_EQ(find_id(doc, "caption").name, "text");

    // In SVG y grows downwards, so the bottom of the plot has the larger number.
    const auto [y_bottom, y_top] = grid_y_range(doc);
    for (const char* band : {"target", "counter"}) {
      const xml_element& path = find_id(doc, band);
      EXPECT_EQ(path.name, "path") << band;
      const auto points = band_points(path);
      // A band is a closed outline, out along its upper edge and back along its lower one. That
      // gives two points a column, and none when there are no bits.
      EXPECT_EQ(points.size(), 2 * c.used_columns) << band;
      // The targets of amplitude 40 rise above the top level, 31, so this holds only if they are
      // drawn held to the plot's edge.
      for (const auto& [x, y] : points) {
        EXPECT_TRUE(y >= y_top && y <= y_bottom) << band << " leaves the plot at " << x;
      }
    }
  }
}

TEST(SvgPlot, BandsFollowTheColumns) {
  // Two bits a column, the counter at v then v + 1 under targets v + 0.25 and v + 0.75, v
  // climbing from -32 to 30.
  bits b;
  // The 63 values of v give 126 bits, exactly two a column at width 63. The last counter level is
  // 31, so the bands touch both ends of the range.
  for (int v = -32; v <= 30; ++v) {
    b.targets.insert(b.targets.end(), {v + 0.25f, v + 0.75f});
    b.levels.insert(b.levels.end(), {static_cast<std::int8_t>(v), static_cast<std::int8_t>(v + 1)});
  }
  const xml_document doc = parse_xml(svg_of(plot_of(b, 63)));
  ASSERT_EQ(doc.error, "");
  const auto [y_bottom, y_top] = grid_y_range(doc);
  // The 64 levels have 63 steps between them; level -32 falls on y_bottom and level 31 on y_top.
  const double per_level = (y_bottom - y_top) / 63;
  // C++17 lambdas cannot capture structured bindings.
  const double bottom = y_bottom;
  const auto y_of = [&](double level) { return bottom - (level + 32) * per_level; };
  const auto counter = band_points(find_id(doc, "counter"));
  const auto target = band_points(find_id(doc, "target"));
  ASSERT_EQ(counter.size(), 126u);
  ASSERT_EQ(target.size(), 126u);
  for (std::size_t c = 0; c < 63; ++c) {
    const double v = static_cast<double>(c) - 32;
    // The lower edge is drawn from right to left, so column 0 owns points 0 and 125, and column 62
    // owns points 62 and 63.
    const std::size_t back = 125 - c;
    EXPECT_DOUBLE_EQ(counter[c].first, counter[0].first + static_cast<double>(c));
    EXPECT_DOUBLE_EQ(counter[back].first, counter[c].first);
    // Coordinates are written with at most two decimals, so a position may be off by half a
    // hundredth.
    EXPECT_NEAR(counter[c].second, y_of(v + 1), 0.005) << "column " << c;
    EXPECT_NEAR(counter[back].second, y_of(v), 0.005) << "column " << c;
    EXPECT_NEAR(target[c].second, y_of(v + 0.75), 0.005) << "column " << c;
    EXPECT_NEAR(target[back].second, y_of(v + 0.25), 0.005) << "column " << c;
  }
}

TEST(SvgPlot, ShadesLostTrackByItsShareOfEachColumn) {
  // Each rectangle spans a run of columns whose shares of lost bits fall in the same quarter,
  // step 1 for (0, 1/4] up to step 4 for (3/4, 1].
  struct shade {
    std::size_t first_column, columns;
    int step;
  };
  // In "touching columns in other steps" bits 40 and 47 to 51 are lost. Columns 10 and 11 lose one
  // bit of four each and share a rectangle of step 1, while column 12 loses all four and gets its
  // own of step 4. The share is taken of the bits a column really holds: the lone bit in the last
  // column of 401 counts as 1 of 1, not 1 of 8.
  const struct {
    const char* name;
    std::uint64_t bits_total;
    std::size_t width;
    std::vector<std::pair<std::size_t, std::size_t>> lost_bits;  // [first, end)
    std::vector<shade> rects;
  } cases[] = {
      {"a bit a column", 100, 100, {{20, 30}, {90, 100}}, {{20, 10, 4}, {90, 10, 4}}},
      {"from the first bit", 100, 100, {{0, 5}, {6, 7}}, {{0, 5, 4}, {6, 1, 4}}},
      {"single bits in wide columns", 400, 100, {{41, 42}, {399, 400}}, {{10, 1, 1}, {99, 1, 1}}},
      {"each quarter of four bits",
       400,
       100,
       {{40, 41}, {48, 50}, {56, 59}, {64, 68}},
       {{10, 1, 1}, {12, 1, 2}, {14, 1, 3}, {16, 1, 4}}},
      // Sixteen bits a column: 4 and 5 lost, 8 and 9, 12 and 13.
      {"either side of each quarter's edge",
       1600,
       100,
       {{80, 84}, {112, 117}, {144, 152}, {176, 185}, {208, 220}, {240, 253}},
       {{5, 1, 1}, {7, 1, 2}, {9, 1, 2}, {11, 1, 3}, {13, 1, 3}, {15, 1, 4}}},
      {"touching columns in other steps", 400, 100, {{40, 41}, {47, 52}}, {{10, 2, 1}, {12, 1, 4}}},
      {"a run in one step", 400, 100, {{40, 50}}, {{10, 2, 4}, {12, 1, 2}}},
      {"the one bit of a part-filled last column", 401, 100, {{400, 401}}, {{50, 1, 4}}},
      {"a lost bit in a long sound", 1 << 20, 1200, {{5000, 5001}}, {{4, 1, 1}}},
      {"none", 400, 100, {}, {}},
  };
  // Gathered over all the cases and kept as written, so that a step painted differently in two
  // plots leaves two entries in its set.
  std::map<int, std::set<std::string>> opacities_by_step;
  std::set<std::string> fills;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bits b = following_sine(static_cast<std::size_t>(c.bits_total));
    for (const auto& [first, end] : c.lost_bits) {
      lose_track(b, first, end);
    }
    const xml_document doc = parse_xml(svg_of(plot_of(b, c.width)));
    ASSERT_EQ(doc.error, "");
    const auto counter = band_points(find_id(doc, "counter"));
    const auto [y_bottom, y_top] = grid_y_range(doc);
    const auto rects = find_all(doc, "class", "lost");
    // Only the shading may carry the class "lost". Legend swatches with that class would be
    // counted here as well, even in the case where nothing is lost.
    ASSERT_EQ(rects.size(), c.rects.size());
    for (std::size_t k = 0; k < rects.size(); ++k) {
      const xml_element& rect = *rects[k];
      EXPECT_EQ(rect.name, "rect");
      // The first points of the counter's outline stand one to a column, so the point at
      // first_column gives the rectangle's x without knowing the left margin.
      EXPECT_DOUBLE_EQ(number(rect, "x"), counter.at(c.rects[k].first_column).first) << k;
      EXPECT_DOUBLE_EQ(number(rect, "width"), static_cast<double>(c.rects[k].columns)) << k;
      EXPECT_DOUBLE_EQ(number(rect, "y"), y_top);
      EXPECT_DOUBLE_EQ(number(rect, "y") + number(rect, "height"), y_bottom);
      opacities_by_step[c.rects[k].step].insert(rect.attributes.at("fill-opacity"));
      fills.insert(rect.attributes.at("fill"));
    }
  }
  // One colour; one opacity a step, growing with the step, the lightest still visible.
  EXPECT_EQ(fills.size(), 1u);
  ASSERT_EQ(opacities_by_step.size(), 4u);
  // The map is ordered by step, so each opacity is held against that of the step before. Starting
  // from 0 asks the lightest to be more than fully transparent.
  double lighter = 0;
  for (const auto& [step, opacities] : opacities_by_step) {
    ASSERT_EQ(opacities.size(), 1u) << "step " << step;
    const double opacity = std::stod(*opacities.begin());
    EXPECT_GT(opacity, lighter) << "step " << step;
    EXPECT_LE(opacity, 1);
    lighter = opacity;
  }
  EXPECT_GE(std::stod(*opacities_by_step.begin()->second.begin()), 0.1);
}

// The vertical extent of a drawn element, taking a line of text to reach a font size above its
// baseline and a quarter of it below.
std::pair<double, double> vertical_extent(const xml_element& element) {
  if (element.name == "rect") {
    return {number(element, "y"), number(element, "y") + number(element, "height")};
  }
  if (element.name == "line") {
    // std::minmax returns references to its arguments. The return copies them into doubles within
    // the same statement; keeping the result in an auto variable first could leave it referring to
    // values already gone.
    return std::minmax(number(element, "y1"), number(element, "y2"));
  }
  if (element.name == "text") {
    const double size = number(element, "font-size");
    return {number(element, "y") - size, number(element, "y") + size / 4};
  }
  // Whatever is left is read as a band's outline, so callers must pass nothing but rectangles,
  // lines, texts and band paths.
  const auto points = band_points(element);
  if (points.empty()) {
    // With its ends the wrong way round this extent changes nothing when a caller takes the
    // minimum of the tops and the maximum of the bottoms.
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, -inf};  // a band of no columns draws nothing
  }
  const auto [low, high] =
      std::minmax_element(points.begin(), points.end(),
                          [](const auto& p, const auto& q) { return p.second < q.second; });
  return {low->second, high->second};
}

// The right edge of a legend element, taking a character of text to be at most 0.6 of its font
// size wide, which holds for common sans-serif faces.
double right_edge(const xml_element& element) {
  if (element.name == "rect") {
    return number(element, "x") + number(element, "width");
  }
  // Assumes that the text starts at its x, as SVG text does by default. A label of 28 characters
  // at font size 10 is taken to be 168 wide.
  return number(element, "x") +
         static_cast<double>(element.text.size()) * 0.6 * number(element, "font-size");
}

TEST(SvgPlot, DrawsWithoutAStyleSheet) {
  // Each drawn element names its own paint and font, so that a renderer that ignores CSS draws
  // the same picture.
  const struct {
    const char* name;
    bits fed;
  } cases[] = {{"every shade", every_shade()}, {"no bits", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const xml_document doc = parse_xml(svg_of(plot_of(c.fed, 100)));
    ASSERT_EQ(doc.error, "");
    for (const xml_element& element : doc.elements) {
      const auto has = [&](const char* attribute) {
        return element.attributes.count(attribute) != 0;
      };
      // Rules out both ways of carrying CSS inside the document, the element and the attribute.
      // Classes remain, as marks by which the tests find elements.
      EXPECT_NE(element.name, "style");
      EXPECT_FALSE(has("style")) << element.name;
      if (element.name == "rect" || element.name == "text") {
        EXPECT_TRUE(has("fill")) << element.name << " " << element.text;
      }
      if (element.name == "path") {
        EXPECT_TRUE(has("fill") && has("fill-opacity") && has("stroke") && has("stroke-width"));
      }
      if (element.name == "line") {
        EXPECT_TRUE(has("stroke") && has("stroke-width"));
      }
      if (element.name == "text") {
        EXPECT_TRUE(has("font-family") && has("font-size")) << element.text;
      }
      // The steps of shading differ in opacity alone, so without this attribute they would all
      // look the same. has() is asked first because at() throws when there is no class.
      if (has("class") && element.attributes.at("class") == "lost") {
        EXPECT_TRUE(has("fill-opacity"));
      }
    }
  }
}

TEST(SvgPlot, LegendNamesWhatIsDrawnInItsColours) {
  const xml_document doc = parse_xml(svg_of(plot_of(every_shade(), 100)));
  ASSERT_EQ(doc.error, "");
  const xml_element& legend = find_id(doc, "legend");
  ASSERT_EQ(legend.name, "g");
  std::vector<const xml_element*> swatches;
  std::vector<std::string> labels;
  for (const xml_element& element : doc.elements) {
    if (!is_inside(doc, element, legend)) {
      continue;
    }
    if (element.name == "rect") {
      swatches.push_back(&element);
    } else if (element.name == "text") {
      labels.push_back(element.text);
    }
  }
  EXPECT_EQ(labels,
            (std::vector<std::string>{"target", "counter", "lost track, by share of bits"}));
  // A swatch for each band, painted as the band is, then one for each step of the shading,
  // lightest first.
  std::vector<const xml_element*> painted = {&find_id(doc, "target"), &find_id(doc, "counter")};
  // every_shade draws one rectangle for each of the four steps, so with the two bands six swatches
  // are expected. Sorting by opacity puts the rectangles in the legend's order, whatever their
  // order in the plot. The pointers refer into doc, which has to outlive them.
  auto lost = find_all(doc, "class", "lost");
  std::sort(lost.begin(), lost.end(), [](const xml_element* a, const xml_element* b) {
    return number(*a, "fill-opacity") < number(*b, "fill-opacity");
  });
  painted.insert(painted.end(), lost.begin(), lost.end());
  ASSERT_EQ(swatches.size(), painted.size());
  for (std::size_t k = 0; k < swatches.size(); ++k) {
    for (const char* attribute : {"fill", "fill-opacity", "stroke"}) {
      const auto expected = painted[k]->attributes.find(attribute);
      const auto actual = swatches[k]->attributes.find(attribute);
      // A missing attribute is read as empty text, so a stroke that neither element has agrees,
      // while one that only the swatch or only the drawing has does not.
      EXPECT_EQ(actual == swatches[k]->attributes.end() ? "" : actual->second,
                expected == painted[k]->attributes.end() ? "" : expected->second)
          << attribute << " of swatch " << k;
    }
  }
}

TEST(SvgPlot, LegendKeepsClearOfTheCaptionAndThePlot) {
  const struct {
    const char* name;
    bits fed;
    std::size_t width;
  } cases[] = {
      {"the narrowest picture", {}, 1200},
      {"a full plot", following_sine(3000, 40), 1200},
  };
  // A name of 300 wide letters would run over anything placed beside the caption, so the legend
  // has to find its place below it.
  const plot_caption long_caption{33075, 24, 18, 15, 0.01, std::string(300, 'W')};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const xml_document doc = parse_xml(svg_of(plot_of(c.fed, c.width), long_caption));
    ASSERT_EQ(doc.error, "");
    const xml_element& legend = find_id(doc, "legend");
    const xml_element& caption = find_id(doc, "caption");
    ASSERT_EQ(legend.name, "g");
    double legend_top = 1e9;
    double legend_bottom = -1e9;
    double legend_right = 0;
    double plot_top = 1e9;
    for (const xml_element& element : doc.elements) {
      const bool drawn = element.name == "rect" || element.name == "line" ||
                         element.name == "text" || element.name == "path";
      // The background is told from the other rectangles by its missing x. It lies behind the
      // caption and the legend too, so it must not count towards the top of the plot.
      const bool background = element.name == "rect" && element.attributes.count("x") == 0;
      if (!drawn || background || &element == &caption) {
        continue;
      }
      const auto [top, bottom] = vertical_extent(element);
      if (is_inside(doc, element, legend)) {
        legend_top = std::min(legend_top, top);
        legend_bottom = std::max(legend_bottom, bottom);
        legend_right = std::max(legend_right, right_edge(element));
      } else {
        // Everything drawn outside the legend counts as plot here, so the text of the axis labels
        // has to stay below the legend as well.
        plot_top = std::min(plot_top, top);
      }
    }
    // As y grows downwards, these two lines ask for the order caption, legend, plot from the top,
    // with no overlap.
    EXPECT_GT(legend_top, vertical_extent(caption).second);
    EXPECT_LT(legend_bottom, plot_top);
    EXPECT_LE(legend_right, number(doc.elements.front(), "width"));
  }
}

TEST(SvgPlot, RendersToAPictureOfItsSize) {
  // The picture is made by an outside program; where that is missing the test is reported as
  // skipped, not as failed.
  const std::string renderer = find_on_path("rsvg-convert");
  if (renderer.empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed";
  }
  const struct {
    const char* name;
    bits fed;
  } cases[] = {{"every shade", every_shade()}, {"no bits", {}}, {"wide", following_sine(5000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const temp_dir dir;
    const std::string svg = svg_of(plot_of(c.fed, 1200));
    write_file(dir.file("plot.svg"), bytes(svg.begin(), svg.end()));
    ASSERT_EQ(run_program({renderer, "-o", dir.file("plot.png"), dir.file("plot.svg")}), 0);
    const xml_document doc = parse_xml(svg);
    ASSERT_EQ(doc.error, "");
    const auto [width, height] = png_size(read_file(dir.file("plot.png")));
    // The comparison is exact, so the document has to give its width and height as whole numbers
    // of pixels.
    EXPECT_EQ(width, number(doc.elements.front(), "width"));
    EXPECT_EQ(height, number(doc.elements.front(), "height"));
  }
}

TEST(SvgPlot, BlockSplitsGiveTheSameDocument) {
  // Columns of four bits, some of them partly lost, and a last column of one bit.
  bits b = following_sine(3001);
  // Bits 700 to 899 fill columns 175 to 224, bits 1501 to 1503 are three of the four in column
  // 375, and bits 2999 and 3000 lie in the last two columns, 749 and 750.
  lose_track(b, 700, 900);
  lose_track(b, 1501, 1504);
  lose_track(b, 2999, 3001);
  const std::string whole = svg_of(plot_of(b, 1200));
  // The blocks of seven end at every position within a column of four, so counts have to carry
  // over from block to block. The last list repeats after 403 bits and includes empty blocks,
  // which must leave the plot as it was.
  for (const std::vector<std::size_t>& blocks :
       std::vector<std::vector<std::size_t>>{{1}, {2}, {7}, {1000}, {0, 5, 1, 0, 333, 64}}) {
    EXPECT_EQ(svg_of(plot_of(b, 1200, blocks)), whole) << "blocks of " << blocks[0];
  }
}

TEST(SvgPlot, LabelsTheTimeAxis) {
  // In 1200 columns: 66150 bits take 64 a column (the power of two that fits them), 3000 bits
  // take 4.
  const struct {
    // A bit rate of 0 stands for no known rate, and the axis then counts bits. At 8000 bits a
    // second 100 bits last 0.0125 s, so the labels end at 0.01; with no bits at all only "0" is
    // left.
    double bit_rate;
    std::uint64_t bits_total;
    double bits_per_column;
    std::vector<std::string> labels;
    const char* axis_name;
  } cases[] = {
      {33075, 66150, 64, {"0", "0.5", "1", "1.5", "2"}, "time (s)"},
      {8000, 100, 1, {"0", "0.01"}, "time (s)"},
      {0, 3000, 4, {"0", "500", "1000", "1500", "2000", "2500", "3000"}, "time (bits)"},
      {8000, 0, 1, {"0"}, "time (s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis_name + std::string(" over ") + std::to_string(c.bits_total));
    const svg_plot plot = plot_of(following_sine(static_cast<std::size_t>(c.bits_total)), 1200);
    const xml_document doc = parse_xml(svg_of(plot, {c.bit_rate, 24, 18, 15, 0, ""}));
    ASSERT_EQ(doc.error, "");
    const double x0 = number(*find_all(doc, "class", "grid").front(), "x1");
    std::vector<std::string> labels;
    for (const xml_element* label : find_all(doc, "class", "time")) {
      labels.push_back(label->text);
      // Turns the label back into a bit number. "0.5" at a rate of 33075 is bit 16537.5, which at
      // 64 bits a column lies about 258.4 units right of x0.
      const double bits_at = std::stod(label->text) * (c.bit_rate > 0 ? c.bit_rate : 1);
      EXPECT_NEAR(number(*label, "x") - x0, bits_at / c.bits_per_column, 0.005) << label->text;
    }
    EXPECT_EQ(labels, c.labels);
    bool named = false;
    for (const xml_element& element : doc.elements) {
      named = named || element.text == c.axis_name;
    }
    EXPECT_TRUE(named);
  }
}

TEST(SvgPlot, CaptionShowsTheFiguresEscaped) {
  const double inf = std::numeric_limits<double>::infinity();
  // 44100.125 is exact in binary, so it shows that a half is rounded up; rounding to even would
  // give 44100.12. -3.04 loses its trailing zero, and -0.04 becomes 0 without a minus sign. In the
  // last row each byte that cannot stand in the document turns into one question mark: two before
  // the é, three for the surrogate and two for the cut-off sequence.
  const struct {
    plot_caption caption;
    const char* text;
  } cases[] = {
      {{33075, 24, 18.24, 15.06, 0.0321, ""},
       "33075 Hz, A 24: SNR 18.2 dB, segmental SNR 15.1 dB, 3.2 % of bits lost track"},
      {{44100.125, 2.5, -3.04, -0.04, 1, ""},
       "44100.13 Hz, A 2.5: SNR -3 dB, segmental SNR 0 dB, 100 % of bits lost track"},
      {{8000, 40, inf, std::nan(""), 0, ""},
       "8000 Hz, A 40: SNR inf dB, segmental SNR nan dB, 0 % of bits lost track"},
      {{8000, 40, 1, 2, 0, "a&b <c> \"d\".wav"},
       "a&amp;b &lt;c&gt; &quot;d&quot;.wav, 8000 Hz, A 40: SNR 1 dB, segmental SNR 2 dB, 0 % "
       "of bits lost track"},
      // A control byte, a stray byte, é, a coded surrogate and a cut-off sequence.
      {{8000, 40, 1, 2, 0, "x\x01\xff\xc3\xa9\xed\xa0\x80y\xe2\x82"},
       "x??\xc3\xa9???y??, 8000 Hz, A 40: SNR 1 dB, segmental SNR 2 dB, 0 % of bits lost track"},
  };
  const svg_plot plot = plot_of(following_sine(50), 1200);
  for (const auto& c : cases) {
    const xml_document doc = parse_xml(svg_of(plot, c.caption));
    ASSERT_EQ(doc.error, "") << c.text;
    // The parsed text keeps its entities as written, which is why the expected captions contain
    // &amp; and &quot; and not the plain characters.
    EXPECT_EQ(find_id(doc, "caption").text, c.text);
  }
}

}  // namespace
}  // namespace morvel::test
