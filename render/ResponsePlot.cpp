/*
 * Draws a measured magnitude response as a picture and returns the encoded PNG or SVG bytes.
 * drawResponse picks a Cairo surface by the file extension and hands it to Plot, whose constructor
 * fixes the axis ranges from the data before draw paints the layers from back to front. The layers
 * share the Cairo context and the mappings x, y and hzAt, so grid, curves and crossover lines
 * agree on where a frequency or level lies. Encoded bytes come back through writeToOutput into one
 * vector, and a Cairo error becomes a Failure once the surface has been finished.
 */
#include "Errors.h"
#include "Files.h"
#include "Response.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render {

namespace {

// Picture units, which are pixels for PNG. The plot area is 1200 - 84 - 36 = 1080 wide, and what
// lies under its lower edge at 64 + 470 = 534 holds the axis labels, the legend and the notes.
constexpr double kWidth = 1200, kHeight = 760;
constexpr double kLeft = 84, kRight = 36, kTop = 64, kPlotHeight = 470;
constexpr double kLowest = 10;  // Hz at the left edge
const char* const kFont = "DejaVu Sans";

struct Colour {
    double r, g, b;
};
// Indexed by the curve's place in Response::curves. The fourth entry also serves later curves, so
// the plot and the legend must clamp the index alike.
const Colour kCurveColours[] = {{0.08, 0.08, 0.10}, {0.12, 0.42, 0.80}, {0.13, 0.60, 0.30}, {0.85, 0.36, 0.10}};

// Cairo calls this from C code, which an exception must not cross, so a failed insert is reported
// as a write error and turns up later in the status drawResponse checks.
cairo_status_t writeToOutput(void* closure, const unsigned char* data, unsigned int length)
{
    try {
        auto* out = static_cast<std::vector<uint8_t>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

class Plot {
public:
    Plot(cairo_t* cr, const Response& r) : cr_(cr), r_(r)
    {
        // Half the sample rate is the right edge. It has to lie above kLowest, or the logarithms
        // in x and hzAt lose their meaning.
        highest_ = r.sampleRate / 2;
        double peak = -1e9;
        // Bin 0 and bins under the left edge are left out, so a level that is not shown cannot
        // stretch the scale. Zero magnitudes are skipped because they have no logarithm.
        for (const ResponseCurve& c : r.curves)
            for (size_t k = 1; k < c.magnitude.size(); ++k)
                if (r.binFrequency(k) >= kLowest && c.magnitude[k] > 0)
                    peak = std::max(peak, 20 * std::log10(c.magnitude[k]));
        // Leaves at least 1 dB of room above the peak and rounds up to a multiple of 6: a peak of
        // 14 dB gives 15 / 6 = 2.5, rounded to 3, so the top is 18. Without a usable bin the peak
        // stays at -1e9 and the top is 12.
        top_ = std::max(12.0, std::ceil((peak + 1) / 6) * 6);
        // Also a multiple of 6, so the 6 dB steps in grid land on 0 and on top_.
        bottom_ = std::min(-48.0, top_ - 60);
    }

    // The order is the stacking order: the white ground covers the whole surface first, and later
    // layers paint over earlier ones.
    void draw()
    {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        title();
        grid();
        curves();
        crossovers();
        legendAndNotes();
    }

private:
    double plotWidth() const { return kWidth - kLeft - kRight; }
    // Logarithmic axis, with equal ratios equally wide. At a rate of 44100, 1000 Hz lies at 84 +
    // 1080 * ln(100) / ln(2205), about 730.
    double x(double hz) const { return kLeft + plotWidth() * std::log(hz / kLowest) / std::log(highest_ / kLowest); }
    // Levels grow upwards while Cairo's y grows downwards, hence top_ - db. With a range of 12 to
    // -48, 0 dB lies at 64 + 470 * 12 / 60 = 158.
    double y(double db) const { return kTop + kPlotHeight * (top_ - db) / (top_ - bottom_); }
    // The inverse of x. The two must change together, or the curves shift against the grid.
    double hzAt(double px) const { return kLowest * std::exp((px - kLeft) / plotWidth() * std::log(highest_ / kLowest)); }

    // py is the baseline, and alignX is the share of the text's width that goes left of px: 0
    // starts there, 0.5 centres, 1 ends there. The font chosen here stays set on the context,
    // which legendAndNotes relies on when it measures a label.
    void text(double px, double py, const std::string& s, double size, double alignX, bool bold = false)
    {
        cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr_, s.c_str(), &e);
        cairo_move_to(cr_, px - alignX * e.x_advance, py);
        cairo_show_text(cr_, s.c_str());
    }

    void title()
    {
        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
        text(kLeft, 38, r_.title, 22, 0, true);
    }

    void grid()
    {
        cairo_save(cr_);
        cairo_set_line_width(cr_, 1);
        // Minor lines at every 1..9 of each decade, major ones with labels.
        for (double decade = 1; decade <= highest_; decade *= 10)
            for (int m = 1; m <= 9; ++m) {
                const double hz = decade * m;
                // The decades start at 1 Hz, so 1 to 9 are dropped here, as are the multiples
                // beyond the right edge in the last decade.
                if (hz < kLowest || hz > highest_)
                    continue;
                const bool major = m == 1 || m == 2 || m == 5;
                cairo_set_source_rgb(cr_, major ? 0.78 : 0.90, major ? 0.78 : 0.90, major ? 0.80 : 0.92);
                // Cairo's whole coordinates lie between pixels. The added half puts a line of
                // width 1 on one pixel column instead of smearing it over two.
                cairo_move_to(cr_, std::round(x(hz)) + 0.5, kTop);
                cairo_line_to(cr_, std::round(x(hz)) + 0.5, kTop + kPlotHeight);
                cairo_stroke(cr_);
                if (major) {
                    char label[16];
                    if (hz >= 1000)
                        std::snprintf(label, sizeof label, "%gk", hz / 1000);
                    else
                        std::snprintf(label, sizeof label, "%g", hz);
                    cairo_set_source_rgb(cr_, 0.25, 0.25, 0.25);
                    text(x(hz), kTop + kPlotHeight + 20, label, 14, 0.5);
                }
            }
        for (double db = bottom_; db <= top_ + 1e-9; db += 6) {
            const bool zero = std::fabs(db) < 1e-9;
            cairo_set_source_rgb(cr_, zero ? 0.45 : 0.82, zero ? 0.45 : 0.82, zero ? 0.48 : 0.84);
            cairo_set_line_width(cr_, zero ? 1.5 : 1);
            cairo_move_to(cr_, kLeft, std::round(y(db)) + 0.5);
            cairo_line_to(cr_, kLeft + plotWidth(), std::round(y(db)) + 0.5);
            cairo_stroke(cr_);
            char label[16];
            std::snprintf(label, sizeof label, "%+.0f", db);
            cairo_set_source_rgb(cr_, 0.25, 0.25, 0.25);
            // The format would print zero as "+0", so that line gets a plain "0". The 5 added to y
            // brings the baseline down until the digits sit about level with the line.
            text(kLeft - 8, y(db) + 5, zero ? "0" : label, 14, 1);
        }
        cairo_set_source_rgb(cr_, 0.3, 0.3, 0.3);
        cairo_set_line_width(cr_, 1.5);
        cairo_rectangle(cr_, kLeft, kTop, plotWidth(), kPlotHeight);
        cairo_stroke(cr_);
        text(kLeft + plotWidth() / 2, kTop + kPlotHeight + 42, "frequency (Hz)", 15, 0.5);
        // The current point is set before the rotation and keeps its place on the surface, so the
        // text turns about this point and not about the origin.
        cairo_move_to(cr_, 26, kTop + kPlotHeight / 2);
        cairo_save(cr_);
        cairo_rotate(cr_, -M_PI / 2);
        cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, 15);
        cairo_text_extents_t e;
        cairo_text_extents(cr_, "level (dB)", &e);
        // In the rotated frame x runs up the page, so stepping back half the text's width centres
        // it on the middle of the plot.
        cairo_rel_move_to(cr_, -e.x_advance / 2, 0);
        cairo_show_text(cr_, "level (dB)");
        cairo_restore(cr_);
        cairo_restore(cr_);
    }

    void curves()
    {
        cairo_save(cr_);
        cairo_rectangle(cr_, kLeft, kTop, plotWidth(), kPlotHeight);
        // The clip keeps curves that leave the level range out of the margins. It lasts until the
        // cairo_restore at the end.
        cairo_clip(cr_);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        // Bands first, so the whole response stays on top.
        for (size_t pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < r_.curves.size(); ++i) {
                const ResponseCurve& c = r_.curves[i];
                if (c.primary != (pass == 1))
                    continue;
                const Colour col = kCurveColours[std::min(i, size_t(3))];
                cairo_set_source_rgb(cr_, col.r, col.g, col.b);
                cairo_set_line_width(cr_, c.primary ? 3.0 : 2.0);
                // One point per horizontal unit, both edges included, makes 1081 points however
                // many bins the response has.
                for (double px = kLeft; px <= kLeft + plotWidth(); px += 1) {
                    const double m = magnitudeAt(r_, c, hzAt(px));
                    // A magnitude of zero would give minus infinity. The floor 20 dB under the
                    // lower edge keeps the coordinates finite and lets the line run out of sight
                    // below the clip.
                    const double db = m > 0 ? std::max(20 * std::log10(m), bottom_ - 20) : bottom_ - 20;
                    if (px == kLeft)
                        cairo_move_to(cr_, px, y(db));
                    else
                        cairo_line_to(cr_, px, y(db));
                }
                cairo_stroke(cr_);
            }
        cairo_restore(cr_);
    }

    void crossovers()
    {
        cairo_save(cr_);
        const double dash[] = {6, 4};
        for (size_t i = 0; i < r_.crossovers.size(); ++i) {
            const double hz = r_.crossovers[i];
            if (hz < kLowest || hz > highest_)
                continue;
            cairo_set_source_rgb(cr_, 0.45, 0.30, 0.55);
            cairo_set_dash(cr_, dash, 2, 0);
            cairo_set_line_width(cr_, 1.5);
            cairo_move_to(cr_, x(hz), kTop);
            cairo_line_to(cr_, x(hz), kTop + kPlotHeight);
            cairo_stroke(cr_);
            // Back to a solid line, so the dashes do not leak into later strokes.
            cairo_set_dash(cr_, nullptr, 0, 0);
            char label[64];
            if (hz >= 1000)
                std::snprintf(label, sizeof label, "%s %.2f kHz", r_.crossoverLabels[i].c_str(), hz / 1000);
            else
                std::snprintf(label, sizeof label, "%s %.0f Hz", r_.crossoverLabels[i].c_str(), hz);
            // Labels inside the plot, turned away from the other lines so they never cross one.
            bool right = x(hz) < kLeft + plotWidth() - 200;
            // With crossovers at 200 and 2000 Hz and a rate of 44100, the lines lie near x = 504
            // and 827. The first label turns left because a higher crossover exists and there is
            // room, and the second stays right because 827 is under 964.
            for (double other : r_.crossovers)
                if (other > hz && x(hz) > kLeft + 200)
                    right = false;
            // Each crossover has its own row, 20 units below the one before, so two labels cannot
            // meet even when their lines are close. crossoverLabels must have an entry for each
            // crossover.
            text(x(hz) + (right ? 6 : -6), kTop + 20 + 20 * double(i), label, 14, right ? 0 : 1);
        }
        cairo_restore(cr_);
    }

    void legendAndNotes()
    {
        double px = kLeft;
        const double py = kTop + kPlotHeight + 78;
        for (size_t i = 0; i < r_.curves.size(); ++i) {
            const Colour col = kCurveColours[std::min(i, size_t(3))];
            cairo_set_source_rgb(cr_, col.r, col.g, col.b);
            cairo_set_line_width(cr_, r_.curves[i].primary ? 3.0 : 2.0);
            cairo_move_to(cr_, px, py - 5);
            cairo_line_to(cr_, px + 34, py - 5);
            cairo_stroke(cr_);
            cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
            text(px + 42, py, r_.curves[i].label, 15, 0);
            cairo_text_extents_t e;
            // Measured with the font text has just set. The next entry starts 36 units after this
            // label ends.
            cairo_text_extents(cr_, r_.curves[i].label.c_str(), &e);
            px += 42 + e.x_advance + 36;
        }
        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
        double ny = py + 32;
        for (const std::string& note : r_.notes) {
            text(kLeft, ny, note, 16, 0);
            ny += 24;
        }
    }

    cairo_t* cr_;
    const Response& r_;
    double highest_, top_, bottom_;
};

}  // namespace

bool isSvgPath(const std::string& path) { return extensionOf(path) == "svg"; }
bool isPngPath(const std::string& path) { return extensionOf(path) == "png"; }

std::vector<uint8_t> drawResponse(const Response& r, const std::string& path)
{
    if (!isSvgPath(path) && !isPngPath(path))
        throw Failure(kExitUsage, "--response wants a file name ending in .png or .svg, not '" + path + "'");
    std::vector<uint8_t> out;
    // The fixed height has room for four notes, the last on baseline 716. Each further note adds
    // 24, the line step used in legendAndNotes: five notes make 784.
    const double height = kHeight + 24 * std::max(0.0, double(r.notes.size()) - 4);
    cairo_surface_t* surface =
        isSvgPath(path) ? cairo_svg_surface_create_for_stream(writeToOutput, &out, kWidth, height)
                        : cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kWidth), int(height));
    cairo_t* cr = cairo_create(surface);
    Plot(cr, r).draw();
    cairo_destroy(cr);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    // The PNG is encoded from the pixels, so it has to be written before the surface is finished.
    // The SVG surface streams its document itself and completes it in cairo_surface_finish.
    if (isPngPath(path))
        status = cairo_surface_write_to_png_stream(surface, writeToOutput, &out);
    cairo_surface_finish(surface);
    // Read after the finish, which can still fail while writing, and before the destroy, which
    // ends the surface. An earlier PNG error is kept.
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Failure(kExitOutput, "cannot write '" + path + "': " + cairo_status_to_string(status));
    return out;
}

}  // namespace render
