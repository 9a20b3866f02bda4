// Small SVG plots for the results page: expected against measured values, and how failures
// spread over the inputs and along a test.
#pragma once

#include <string>
#include <vector>

namespace tevclient {

struct PlotPoint {
  double x = 0;
  double y = 0;
};

// Points shown at most in one plot; more are thinned evenly (and the plot says so).
inline constexpr std::size_t max_plot_points = 4000;

// A scatter plot of measured (y) against expected (x) values with the line where they agree.
std::string scatter_svg(const std::string& title, const std::string& x_label,
                        const std::string& y_label, const std::vector<PlotPoint>& points);

// A scatter plot of differences (y) over values (x), with the line of no difference.
std::string difference_svg(const std::string& title, const std::string& x_label,
                           const std::string& y_label, const std::vector<PlotPoint>& points);

// A histogram of `values` in `bins` equal bins from `low` to `high` (values outside are
// counted in the end bins).
std::string histogram_svg(const std::string& title, const std::string& x_label,
                          const std::vector<double>& values, double low, double high, int bins);

}  // namespace tevclient
