/*
 * Draws scatter, difference and histogram plots as strings of SVG text. Each plot function settles
 * a range of values, builds two Axis objects that turn values into pixels, opens the svg element
 * with svg_open, adds the axes and its own marks, and closes the element itself. Titles and labels
 * are escaped on the way in, so callers pass raw text. No state is kept between calls.
 */
#include "tools/report/html_plots.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "tools/report/html_text.h"

namespace tevclient {
namespace {

// The margins leave a drawing area from x 48 to 348 and from y 24 to 264, in SVG pixels with y
// growing downwards.
constexpr double plot_width = 360;
constexpr double plot_height = 300;
constexpr double margin_left = 48;
constexpr double margin_bottom = 36;
constexpr double margin_top = 24;
constexpr double margin_right = 12;

// A linear map from the values low..high to the pixels from..to. `from` may be the larger pixel:
// the y axes run from 264 to 24, so that larger values stand higher. `low` and `high` must differ,
// as at() divides by their distance.
struct Axis {
  double low = 0;
  double high = 1;
  double from = 0;  // pixels
  double to = 1;
  double at(double value) const {
    return from + (value - low) / (high - low) * (to - from);
  }
};

// A step of 1, 2 or 5 times a power of ten, giving about five ticks; counts step by whole
// numbers.
double tick_step(double span, bool whole = false) {
  // The span must be above zero unless `whole` is set, because the logarithm of zero has no usable
  // floor. With `whole`, rough is at least 1, so power is too and the step is a whole number.
  const double rough = std::max(span / 5, whole ? 1.0 : 0.0);
  const double power = std::pow(10, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // Reached when rough is over 5 times power: a span of 40 gives rough 8 and power 1, so the step
  // is 10.
  return 10 * power;
}

// Whole values go through a fixed format because {:g} keeps six significant digits and would turn
// 1048576 into 1.04858e+06. For the others that rounding hides the small errors of adding up
// steps: 0.30000000000000004 becomes 0.3.
std::string number_text(double value) {
  if (std::fabs(value - std::round(value)) < 1e-9) return fmt::format("{:.0f}", value);
  return fmt::format("{:g}", value);
}

// Leaves the svg element open; the caller appends the closing tag. css_class goes in unescaped, so
// it has to be a plain class name.
std::string svg_open(const std::string& title, const std::string& css_class) {
  return fmt::format(
      "<svg class=\"plot {}\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{:.0f}\" "
      "height=\"{:.0f}\" viewBox=\"0 0 {:.0f} {:.0f}\" role=\"img\" aria-label=\"{}\">"
      "<title>{}</title><text class=\"plot-title\" x=\"{:.0f}\" y=\"15\">{}</text>",
      css_class, plot_width, plot_height, plot_width, plot_height, html_escape(title),
      html_escape(title), margin_left, html_escape(title));
}

std::string axes(const Axis& x, const Axis& y, const std::string& x_label,
                 const std::string& y_label, bool whole_y = false) {
  std::string svg = fmt::format(
      "<line class=\"axis\" x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{2:.1f}\" y2=\"{1:.1f}\"/>"
      "<line class=\"axis\" x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{3:.1f}\"/>",
      x.from, y.from, x.to, y.to);
  const double x_step = tick_step(x.high - x.low);
  // Starts at the first multiple of the step inside the range: with low 7.3 and step 5 the first
  // tick is 10.
  for (double tick = std::ceil(x.low / x_step) * x_step; tick <= x.high; tick += x_step) {
    svg += fmt::format("<text class=\"tick\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>",
                       x.at(tick), y.from + 14, number_text(tick));
  }
  const double y_step = tick_step(y.high - y.low, whole_y);
  for (double tick = std::ceil(y.low / y_step) * y_step; tick <= y.high; tick += y_step) {
    svg += fmt::format("<text class=\"tick\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>",
                       x.from - 4, y.at(tick) + 4, number_text(tick));
  }
  svg += fmt::format(
      "<text class=\"label\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>",
      (x.from + x.to) / 2, plot_height - 4, html_escape(x_label));
  // Turned around the very point where it is placed, so the label stays centred on the axis and
  // reads upwards.
  svg += fmt::format(
      "<text class=\"label\" x=\"12\" y=\"{:.1f}\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 12 {:.1f})\">{}</text>",
      (y.from + y.to) / 2, (y.from + y.to) / 2, html_escape(y_label));
  return svg;
}

// Every value kept, or an even choice of at most `most`.
template <typename T>
std::vector<T> thinned(const std::vector<T>& all, std::size_t most) {
  if (all.size() <= most) return all;
  std::vector<T> some;
  // Since all.size() is greater than `most`, the indexes strictly increase and stay in range: 10
  // values cut to 4 give the indexes 0, 2, 5 and 7.
  for (std::size_t i = 0; i < most; ++i) some.push_back(all[i * all.size() / most]);
  return some;
}

}  // namespace

namespace {

std::string points_svg(const Axis& x, const Axis& y, const std::vector<PlotPoint>& points,
                       std::size_t all) {
  std::string svg = "<g class=\"points\">";
  for (const PlotPoint& p : points) {
    svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2\"/>", x.at(p.x), y.at(p.y));
  }
  svg += "</g>";
  // `all` is the number of points before thinning, so the note appears only when some were left
  // out.
  if (points.size() < all) {
    svg += fmt::format("<text class=\"note\" x=\"{:.0f}\" y=\"{:.0f}\">{} of {} shown</text>",
                       margin_left + 6, margin_top + 12, points.size(), all);
  }
  return svg;
}

// The range of `values` with a little room, at least `least` wide.
std::pair<double, double> padded_range(const std::vector<double>& values, double least) {
  double low = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  double high = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  // Widening comes before the padding and keeps the range from having no width, which Axis::at
  // could not divide by. The single value 5 with least 2 becomes 4 to 6, then 3.9 to 6.1; no
  // values at all give a range around 0.
  if (high - low < least) {
    const double middle = (low + high) / 2;
    low = middle - least / 2;
    high = middle + least / 2;
  }
  const double pad = (high - low) * 0.05;
  return {low - pad, high + pad};
}

}  // namespace

std::string scatter_svg(const std::string& title, const std::string& x_label,
                        const std::string& y_label, const std::vector<PlotPoint>& all) {
  const std::vector<PlotPoint> points = thinned(all, max_plot_points);
  std::vector<double> values;
  // Both coordinates share one range, so the two axes have the same limits and the line of
  // agreement is the diagonal of the drawing area.
  for (const PlotPoint& p : points) values.insert(values.end(), {p.x, p.y});
  const auto [low, high] = padded_range(values, 2);
  const Axis x{low, high, margin_left, plot_width - margin_right};
  const Axis y{low, high, plot_height - margin_bottom, margin_top};
  std::string svg = svg_open(title, "scatter") + axes(x, y, x_label, y_label);
  svg += fmt::format(
      "<line class=\"agree\" x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\"/>",
      x.at(low), y.at(low), x.at(high), y.at(high));
  return svg + points_svg(x, y, points, all.size()) + "</svg>";
}

std::string difference_svg(const std::string& title, const std::string& x_label,
                           const std::string& y_label, const std::vector<PlotPoint>& all) {
  const std::vector<PlotPoint> points = thinned(all, max_plot_points);
  // The 0 among the ys keeps the line of no difference inside the plot even when all differences
  // lie on one side: 100 to 104 gives an axis from -5.2 to 109.2.
  std::vector<double> xs, ys{0};
  for (const PlotPoint& p : points) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  const auto [x_low, x_high] = padded_range(xs, 2);
  const auto [y_low, y_high] = padded_range(ys, 4);
  const Axis x{x_low, x_high, margin_left, plot_width - margin_right};
  const Axis y{y_low, y_high, plot_height - margin_bottom, margin_top};
  std::string svg = svg_open(title, "difference") + axes(x, y, x_label, y_label);
  svg += fmt::format(
      "<line class=\"agree\" x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\"/>",
      x.from, y.at(0), x.to, y.at(0));
  return svg + points_svg(x, y, points, all.size()) + "</svg>";
}

std::string histogram_svg(const std::string& title, const std::string& x_label,
                          const std::vector<double>& values, double low, double high, int bins) {
  bins = std::max(bins, 1);
  std::vector<long long> counts(static_cast<std::size_t>(bins), 0);
  for (const double value : values) {
    // `high` must differ from `low`. From 0 to 10 in 5 bins, the value 3 is at position 1.5 and
    // falls in bin 1, while 10 is at position 5 and is clamped to bin 4.
    const double position = (value - low) / (high - low) * bins;
    const int bin = std::clamp(static_cast<int>(std::floor(position)), 0, bins - 1);
    ++counts[static_cast<std::size_t>(bin)];
  }
  // At least 1, so that the y axis has a height even when there are no values.
  const long long most = std::max<long long>(1, *std::max_element(counts.begin(), counts.end()));
  const Axis x{low, high, margin_left, plot_width - margin_right};
  const Axis y{0, static_cast<double>(most), plot_height - margin_bottom, margin_top};
  std::string svg = svg_open(title, "histogram") + axes(x, y, x_label, "failures", true);
  svg += "<g class=\"bars\">";
  const double bin_width = (high - low) / bins;
  for (int i = 0; i < bins; ++i) {
    const long long count = counts[static_cast<std::size_t>(i)];
    if (count == 0) continue;
    const double left = x.at(low + i * bin_width);
    const double right = x.at(low + (i + 1) * bin_width);
    // Each bar is drawn half a pixel in from both sides of its bin, to leave a gap between
    // neighbours, but is at least half a pixel wide so that it can't vanish or get a negative
    // width.
    svg += fmt::format(
        "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" data-count=\"{}\">"
        "<title>{} to {}: {}</title></rect>",
        left + 0.5, y.at(static_cast<double>(count)), std::max(right - left - 1, 0.5),
        y.from - y.at(static_cast<double>(count)), count, number_text(low + i * bin_width),
        number_text(low + (i + 1) * bin_width), count);
  }
  return svg + "</g></svg>";
}

}  // namespace tevclient
