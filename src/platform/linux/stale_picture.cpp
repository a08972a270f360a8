#include "platform/linux/stale_picture.h"

#include "platform/linux/picture_cut.h"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace capsulon::linux_host {
namespace {

constexpr const char* kTrackKey = "capsulon-picture-size";
// The capsule's fill (web/styles/capsule.css), opaque: what the server shows where a window cut
// to the capsule grows, until the page has drawn there.
constexpr unsigned kCapsuleFillLevel = 0x0a;
constexpr unsigned long kCapsuleFill = 0xff000000UL | kCapsuleFillLevel * 0x010101UL;
constexpr const char* kKeptKey = "capsulon-kept-picture";
// Longer than any change of size takes to reach the window.
constexpr guint kKeptLongestMs = 1000;
// A page that cannot draw (stopped, or its process gone) leaves the web view's picture
// where it is after this long.
constexpr guint kLongestWaitMs = 250;

// Answers once the page lays out for its second frame, with the size it lays out at. A picture
// the web view was making when the window changed size may reach this side after the page's
// first frame at the new size has begun; by the second it has come.
constexpr const char* kNextFrame =
    "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
    "done([innerWidth, innerHeight]))));";

// What a window showed before it moved or changed size, and where on the screen.
struct KeptPicture {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> pixels{
        nullptr, cairo_surface_destroy};
    int from_x = 0; // the window's place when kept
    int from_y = 0;
    int to_x = 0; // and where it goes: GDK learns its new place only from the server, later
    int to_y = 0;
    int to_width = 0; // and its new size
    int to_height = 0;
    guint release = 0; // see let_go_unless_changing()
    ~KeptPicture() {
        if (release != 0) {
            g_source_remove(release);
        }
    }
    KeptPicture() = default;
    KeptPicture(const KeptPicture&) = delete;
    KeptPicture& operator=(const KeptPicture&) = delete;
};

KeptPicture* kept_of(GdkWindow* window) {
    return window == nullptr
               ? nullptr
               : static_cast<KeptPicture*>(g_object_get_data(G_OBJECT(window), kKeptKey));
}

GdkWindow* window_of(GtkWidget* view) {
    return gtk_widget_get_window(gtk_widget_get_toplevel(view));
}

struct PictureSize {
    int width = 0; // of the web view's last picture, once known
    int height = 0;
    int laid_out_width = 0; // the page has laid out at this size; its picture comes next
    int laid_out_height = 0;
    unsigned generation = 0; // of the last question to the page
    guint timeout = 0;
    GdkWindow* watched = nullptr;   // its invalidations tell when a picture comes
    GtkWidget* view = nullptr;      // which owns this
    PictureChanged changed;         // see on_picture_drawn()
    bool told_stale = false;        // what `changed` was last told of
    bool watching = false;          // for the first picture at a new size
    bool picture_came = false;      // since the last frame was drawn
    GdkFrameClock* clock = nullptr; // one reference of ours, once watched
    gulong frame_clock = 0;
    bool cut_to_picture = false;                  // see cut_window_to_picture()
    std::optional<std::vector<PhysicalRect>> cut; // sent last in that mode
    int cut_window_width = 0;                     // the window's size then: a resize moves the cut
    int cut_window_height = 0;
};

PictureSize* track_of(GObject* object) {
    return static_cast<PictureSize*>(g_object_get_data(object, kTrackKey));
}

GtkAllocation allocation_of(GtkWidget* widget) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    return allocation;
}

bool is_stale(const PictureSize& track) {
    const GtkAllocation allocation = allocation_of(track.view);
    return track.width != 0 &&
           (allocation.width != track.width || allocation.height != track.height);
}

void stop_watching(PictureSize& track) {
    if (track.timeout != 0) {
        g_source_remove(track.timeout);
        track.timeout = 0;
    }
    track.watching = false;
    track.laid_out_width = 0;
    track.laid_out_height = 0;
    if (GdkWindow* window = window_of(track.view); kept_of(window) != nullptr) {
        g_object_set_data(G_OBJECT(window), kKeptKey, nullptr);
        set_resize_background(window);
    }
}

// The picture the web view shows is now one of `width` × `height`.
void picture_is(PictureSize& track, int width, int height) {
    track.width = width;
    track.height = height;
    stop_watching(track);
    // A picture left out before the page's answer came must be drawn now.
    gtk_widget_queue_draw(track.view);
}

gboolean on_waited_too_long(gpointer data) {
    auto* track = static_cast<PictureSize*>(data);
    track->timeout = 0;
    // Whatever it is, the web view has had time to draw for its size.
    const GtkAllocation allocation = allocation_of(track->view);
    picture_is(*track, allocation.width, allocation.height);
    return G_SOURCE_REMOVE;
}

// Whether the view is larger now, in either direction, than its last picture.
bool grows(const PictureSize& track, const GtkAllocation& allocation) {
    return allocation.width > track.width || allocation.height > track.height;
}

void on_invalidated(GdkWindow* window, cairo_region_t* region) {
    PictureSize* track = track_of(G_OBJECT(window));
    if (track == nullptr) {
        return;
    }
    if (track->cut_to_picture) {
        // Drawn whole: where the cut grows, the server shows only what is drawn in that frame.
        const cairo_rectangle_int_t whole{0, 0, gdk_window_get_width(window),
                                          gdk_window_get_height(window)};
        cairo_region_union_rectangle(region, &whole);
    }
    track->picture_came = true;
    // Where the window shows neither a kept picture nor nothing meanwhile, the first picture
    // since the page laid out at this size counts as the new one; elsewhere the picture itself
    // tells (on_view_draw()).
    const bool drawn_aside = kept_of(window) != nullptr || track->cut_to_picture ||
                             gdk_screen_is_composited(gdk_window_get_screen(window));
    if (track->watching && track->laid_out_width > 0 && !drawn_aside &&
        !grows(*track, allocation_of(track->view))) {
        picture_is(*track, track->laid_out_width, track->laid_out_height);
    }
}

struct Question {
    GWeakRef view;
    unsigned generation = 0;
    Question(GtkWidget* asked_of, unsigned number) : generation(number) {
        g_weak_ref_init(&view, asked_of);
    }
    ~Question() { g_weak_ref_clear(&view); }
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;
};

void ask_page(WebKitWebView* view, PictureSize& track);

bool read_size(JSCValue* value, int& width, int& height) {
    if (value == nullptr || !jsc_value_is_array(value)) {
        return false;
    }
    JSCValue* w = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* h = jsc_value_object_get_property_at_index(value, 1);
    width = jsc_value_to_int32(w);
    height = jsc_value_to_int32(h);
    g_object_unref(w);
    g_object_unref(h);
    return true;
}

void on_page_answered(GObject* object, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Question> question(static_cast<Question*>(data));
    auto* view = WEBKIT_WEB_VIEW(object);
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr);
    int width = 0;
    int height = 0;
    const bool answered = read_size(value, width, height);
    if (value != nullptr) {
        g_object_unref(value);
    }
    PictureSize* track = track_of(object);
    if (track == nullptr || track->generation != question->generation || !track->watching) {
        return;
    }
    const GtkAllocation allocation = allocation_of(GTK_WIDGET(view));
    if (!answered) {
        picture_is(*track, allocation.width, allocation.height);
    } else if (width == allocation.width && height == allocation.height) {
        track->laid_out_width = width;
        track->laid_out_height = height;
    } else {
        ask_page(view, *track);
    }
}

void ask_page(WebKitWebView* view, PictureSize& track) {
    webkit_web_view_call_async_javascript_function(
        view, kNextFrame, -1, nullptr, nullptr, nullptr, nullptr, on_page_answered,
        std::make_unique<Question>(GTK_WIDGET(view), ++track.generation).release());
}

using Recording = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Image = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The web view draws its picture into a recording `width` × `height` instead of the window: it
// makes its next picture only once this one has been drawn.
Recording draw_aside(GtkWidget* view, int width, int height) {
    const cairo_rectangle_t area{0, 0, static_cast<double>(width), static_cast<double>(height)};
    Recording drawn(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &area),
                    cairo_surface_destroy);
    cairo_t* cr = cairo_create(drawn.get());
    GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
    cairo_destroy(cr);
    return drawn;
}

// Whether what the web view drew reaches past a picture of `width` × `height`: its picture is
// then larger, made for the new size.
bool reaches_past(cairo_surface_t* drawn, int width, int height) {
    double x = 0;
    double y = 0;
    double ink_width = 0;
    double ink_height = 0;
    cairo_recording_surface_ink_extents(drawn, &x, &y, &ink_width, &ink_height);
    // A picture of the old size may bleed a pixel past it as it is drawn.
    constexpr double kBleed = 2;
    return ink_width > 0 && ink_height > 0 &&
           (x + ink_width > width + kBleed || y + ink_height > height + kBleed);
}

// Whether what the web view drew covers the top row of the view. The page keeps its content
// below the top edge; a picture made for a taller view is drawn from its bottom rows, with the
// top of its content cut off at that edge.
bool reaches_top(cairo_surface_t* drawn, int width) {
    const Image row(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), 1),
                    cairo_surface_destroy);
    cairo_t* cr = cairo_create(row.get());
    cairo_set_source_surface(cr, drawn, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return !opaque_parts(row.get()).empty();
}

// Before the web view draws: a picture made for another size is not drawn into the window. The
// web view would put it at the top left of its new area, while the page keeps its content centred
// and at the top, so the capsule would show cut or off its place for a frame. (A clip would not
// hold it back: each handler of "draw" gets the context as it was before the last.) The window
// shows instead the picture kept before it changed (see keep_picture_before_resize()), where it
// was on the screen. Without one, the window shows nothing for that frame.
//
// Where the view grew, a picture that reaches past the old one's size is the new one, whatever
// the page has answered; where it shrank, one drawn once the page has laid out at the new size,
// unless it covers the view's top row (see reaches_top()). It is drawn at once in place of the
// kept picture where it reaches, as the web view may draw no more than the part that changed.
// Returns whether it drew; if not, the web view draws itself.
bool draw_picture(GtkWidget* view, PictureSize& track, cairo_t* cr) {
    const GtkAllocation allocation = allocation_of(view);
    const bool stale = allocation.width != track.width || allocation.height != track.height;
    GdkWindow* window = window_of(view);
    const KeptPicture* kept = stale ? kept_of(window) : nullptr;
    const bool show_nothing =
        stale && (track.cut_to_picture || gdk_screen_is_composited(gtk_widget_get_screen(view)));
    if (kept == nullptr && !show_nothing) {
        return false;
    }
    const Recording drawn = draw_aside(view, std::max(allocation.width, track.width),
                                       std::max(allocation.height, track.height));
    if (kept != nullptr) {
        cairo_save(cr);
        cairo_set_source_surface(cr, kept->pixels.get(), kept->from_x - kept->to_x - allocation.x,
                                 kept->from_y - kept->to_y - allocation.y);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    const bool is_new =
        grows(track, allocation)
            ? reaches_past(drawn.get(), track.width, track.height)
            : track.laid_out_width > 0 && !reaches_top(drawn.get(), allocation.width);
    if (is_new) {
        // In place of the kept picture wherever the web view drew, its transparent parts too: a
        // kept capsule elsewhere would show through them.
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        cairo_recording_surface_ink_extents(drawn.get(), &x, &y, &width, &height);
        cairo_save(cr);
        cairo_rectangle(cr, x, y, width, height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, drawn.get(), 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_restore(cr);
        picture_is(track, allocation.width, allocation.height);
    }
    return true;
}

using Region = std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)>;

// What a frame paints into the window, in device pixels of the window; none when the clip is not
// made of rectangles.
Region painted_region(cairo_t* cr, const GtkAllocation& allocation, int scale) {
    Region painted(cairo_region_create(), cairo_region_destroy);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    const bool listed = clip->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; listed && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        const cairo_rectangle_int_t device{
            static_cast<int>(std::floor((r.x + allocation.x) * scale)),
            static_cast<int>(std::floor((r.y + allocation.y) * scale)),
            static_cast<int>(std::ceil(r.width * scale)),
            static_cast<int>(std::ceil(r.height * scale))};
        cairo_region_union_rectangle(painted.get(), &device);
    }
    cairo_rectangle_list_destroy(clip);
    if (!listed) {
        painted.reset();
    }
    return painted;
}

bool covers(const cairo_region_t* painted, const GtkAllocation& allocation, int scale) {
    const cairo_rectangle_int_t view{allocation.x * scale, allocation.y * scale,
                                     allocation.width * scale, allocation.height * scale};
    return cairo_region_contains_rectangle(painted, &view) == CAIRO_REGION_OVERLAP_IN;
}

Region region_of(const std::vector<PhysicalRect>& parts) {
    Region region(cairo_region_create(), cairo_region_destroy);
    for (const PhysicalRect& part : parts) {
        const cairo_rectangle_int_t r{part.x, part.y, part.width, part.height};
        cairo_region_union_rectangle(region.get(), &r);
    }
    return region;
}

// The new picture's parts where it was painted, the last cut elsewhere.
std::vector<PhysicalRect> shown_parts(const std::vector<PhysicalRect>& last,
                                      const std::vector<PhysicalRect>& now,
                                      const cairo_region_t* painted) {
    const Region shown = region_of(last);
    cairo_region_subtract(shown.get(), painted);
    const Region drawn = region_of(now);
    cairo_region_intersect(drawn.get(), painted);
    cairo_region_union(shown.get(), drawn.get());
    return parts_of(shown.get());
}

// Without a compositing manager, while the capsule changes: the frame is drawn into an image
// first, then into the window, and the window is cut to what the image holds, in the same
// frame. A cut taken from what the page says it draws reaches the screen on another way than
// the picture and runs ahead of it or lags behind: the window showed black, or the capsule's
// fill without what it holds, or the capsule cut.
void draw_and_cut(GtkWidget* view, PictureSize& track, cairo_t* cr) {
    const GtkAllocation allocation = allocation_of(view);
    const int scale = std::max(1, gtk_widget_get_scale_factor(view));
    const Image picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, allocation.width * scale,
                                                   allocation.height * scale),
                        cairo_surface_destroy);
    cairo_surface_set_device_scale(picture.get(), scale, scale);
    cairo_t* on_picture = cairo_create(picture.get());
    if (!draw_picture(view, track, on_picture)) {
        GTK_WIDGET_GET_CLASS(view)->draw(view, on_picture);
    }
    cairo_destroy(on_picture);
    cairo_save(cr);
    cairo_set_source_surface(cr, picture.get(), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);

    GdkWindow* window = window_of(view);
    if (window == nullptr) {
        return;
    }
    std::vector<PhysicalRect> parts = opaque_parts(picture.get());
    for (PhysicalRect& part : parts) {
        part.x += allocation.x * scale;
        part.y += allocation.y * scale;
    }
    const int width = gdk_window_get_width(window);
    const int height = gdk_window_get_height(window);
    const bool same_window =
        track.cut && track.cut_window_width == width && track.cut_window_height == height;
    const Region painted = painted_region(cr, allocation, scale);
    if (!painted) {
        return;
    }
    if (!covers(painted.get(), allocation, scale)) {
        // Beyond what this frame paints the window still shows the last picture, in its cut.
        if (!same_window) {
            return;
        }
        parts = shown_parts(*track.cut, parts, painted.get());
    }
    if (!same_window || *track.cut != parts) {
        cut_window_to(window, parts);
        track.cut = std::move(parts);
        track.cut_window_width = width;
        track.cut_window_height = height;
    }
}

gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer) {
    PictureSize* track = track_of(G_OBJECT(view));
    if (track == nullptr || track->width == 0) {
        return FALSE;
    }
    if (track->cut_to_picture) {
        draw_and_cut(view, *track, cr);
        return TRUE;
    }
    return draw_picture(view, *track, cr) ? TRUE : FALSE; // TRUE: the web view's drawing is done
}

// After a frame is drawn: tell once the picture drawn has become, or stopped being, old.
void on_after_paint(GdkFrameClock*, gpointer data) {
    auto* track = static_cast<PictureSize*>(data);
    const bool stale = is_stale(*track);
    const bool drawn = std::exchange(track->picture_came, false);
    if (stale != track->told_stale || drawn) {
        track->told_stale = stale;
        if (track->changed) {
            track->changed();
        }
    }
}

// Once the view is in a realized window: its pictures are followed from then on.
void hook_window(PictureSize& track) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(track.view));
    GdkFrameClock* clock = gtk_widget_get_frame_clock(track.view);
    if (track.watched != nullptr || window == nullptr || clock == nullptr) {
        return;
    }
    track.watched = GDK_WINDOW(g_object_ref(window));
    g_object_set_data(G_OBJECT(window), kTrackKey, &track);
    gdk_window_set_invalidate_handler(window, on_invalidated);
    track.clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    track.frame_clock = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &track);
}

void on_view_size_allocate(GtkWidget* view, GdkRectangle* allocation, gpointer) {
    PictureSize* track = track_of(G_OBJECT(view));
    if (track == nullptr) {
        return;
    }
    hook_window(*track);
    if (track->width == 0) {
        // The first size: whatever the web view shows is drawn for it.
        track->width = allocation->width;
        track->height = allocation->height;
        return;
    }
    if (allocation->width == track->width && allocation->height == track->height) {
        stop_watching(*track);
        return;
    }
    if (track->watched == nullptr) {
        return;
    }
    // Before the first draw at this size: a window cut to its picture must know at once.
    track->told_stale = true;
    if (track->changed) {
        track->changed();
    }
    track->watching = true;
    track->laid_out_width = 0;
    track->laid_out_height = 0;
    if (track->timeout != 0) {
        g_source_remove(track->timeout);
    }
    track->timeout = g_timeout_add(kLongestWaitMs, on_waited_too_long, track);
    ask_page(WEBKIT_WEB_VIEW(view), *track);
}

} // namespace

void leave_out_stale_pictures(WebKitWebView* view) {
    auto* widget = GTK_WIDGET(view);
    if (track_of(G_OBJECT(widget)) != nullptr) {
        return;
    }
    auto track = std::make_unique<PictureSize>();
    track->view = widget;
    g_object_set_data_full(G_OBJECT(widget), kTrackKey, track.release(), [](gpointer data) {
        const std::unique_ptr<PictureSize> done(static_cast<PictureSize*>(data));
        stop_watching(*done);
    });
    g_signal_connect(widget, "draw", G_CALLBACK(on_view_draw), nullptr);
    g_signal_connect_after(widget, "size-allocate", G_CALLBACK(on_view_size_allocate), nullptr);
}

} // namespace capsulon::linux_host

namespace capsulon::linux_host {

namespace {

// Without a compositing manager only the window's cut shows: what the server holds of it
// beyond, drawn there before or its background, must not come back with the kept picture.
void clip_to_cut(cairo_t* cr, GdkWindow* window) {
    if (gdk_screen_is_composited(gdk_window_get_screen(window))) {
        return;
    }
    for (const PhysicalRect& part : window_cut(window)) {
        cairo_rectangle(cr, part.x, part.y, part.width, part.height);
    }
    cairo_clip(cr);
}

} // namespace

namespace {

// A picture is kept for a change of size the window may never make: asked for one size and then
// for its own again before the server answered, it never changes, and nothing lets the picture go.
// The next change would show that old picture. Once the view is at rest at its size, it goes.
gboolean let_go_unless_changing(gpointer data) {
    auto* window = static_cast<GdkWindow*>(data);
    KeptPicture* kept = kept_of(window);
    const PictureSize* track = track_of(G_OBJECT(window));
    if (kept == nullptr) {
        return G_SOURCE_REMOVE;
    }
    if (track != nullptr && (track->watching || is_stale(*track))) {
        return G_SOURCE_CONTINUE; // a change under way lets it go once drawn
    }
    kept->release = 0;
    g_object_set_data(G_OBJECT(window), kKeptKey, nullptr);
    set_resize_background(window);
    return G_SOURCE_REMOVE;
}

void keep_picture(GdkWindow* window, std::optional<GdkPoint> to, int new_width, int new_height) {
    if (KeptPicture* earlier = kept_of(window)) {
        // Still the last picture drawn for a size; where the window goes unless it moves again.
        if (to) {
            earlier->to_x = to->x;
            earlier->to_y = to->y;
        }
        earlier->to_width = new_width;
        earlier->to_height = new_height;
        // A change asked for now may reach the window within the next moments.
        if (earlier->release != 0) {
            g_source_remove(earlier->release);
        }
        earlier->release = g_timeout_add(kKeptLongestMs, let_go_unless_changing, window);
        return;
    }
    if (!GDK_IS_X11_WINDOW(window) || track_of(G_OBJECT(window)) == nullptr ||
        (new_width == gdk_window_get_width(window) &&
         new_height == gdk_window_get_height(window))) {
        // Only a followed web view's window draws the kept picture, and lets it go once its
        // view has drawn at the new size. A window that keeps its size keeps its picture.
        return;
    }
    const int scale = gdk_window_get_scale_factor(window);
    const int width = gdk_window_get_width(window) * scale;
    const int height = gdk_window_get_height(window) * scale;
    if (width <= 0 || height <= 0) {
        return;
    }
    cairo_surface_t* shown =
        cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                                  GDK_VISUAL_XVISUAL(gdk_window_get_visual(window)), width, height);
    auto kept = std::make_unique<KeptPicture>();
    // A pixmap of the server's: the copy is made there, in order, before the window changes.
    kept->pixels.reset(
        cairo_surface_create_similar(shown, CAIRO_CONTENT_COLOR_ALPHA, width, height));
    cairo_t* copy = cairo_create(kept->pixels.get());
    clip_to_cut(copy, window);
    cairo_set_source_surface(copy, shown, 0, 0);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_paint(copy);
    cairo_destroy(copy);
    cairo_surface_destroy(shown);
    cairo_surface_set_device_scale(kept->pixels.get(), scale, scale);
    gdk_window_get_position(window, &kept->from_x, &kept->from_y);
    const GdkPoint goes = to.value_or(GdkPoint{kept->from_x, kept->from_y});
    kept->to_x = goes.x;
    kept->to_y = goes.y;
    kept->to_width = new_width;
    kept->to_height = new_height;
    kept->release = g_timeout_add(kKeptLongestMs, let_go_unless_changing, window);
    g_object_set_data_full(G_OBJECT(window), kKeptKey, kept.release(), [](gpointer data) {
        const std::unique_ptr<KeptPicture> done(static_cast<KeptPicture*>(data));
    });
}

} // namespace

void keep_picture_before_resize(GdkWindow* window, std::optional<GdkPoint> to, int new_width,
                                int new_height) {
    keep_picture(window, to, new_width, new_height);
    set_resize_background(window);
}

void set_resize_background(GdkWindow* window) {
    if (!GDK_IS_X11_WINDOW(window) || gdk_visual_get_depth(gdk_window_get_visual(window)) != 32) {
        return;
    }
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    const bool composited = gdk_screen_is_composited(gdk_window_get_screen(window));
    const KeptPicture* kept = kept_of(window);
    const int scale = gdk_window_get_scale_factor(window);
    if (kept == nullptr || kept->to_width <= 0 || kept->to_height <= 0) {
        XSetWindowBackground(display, xid, composited ? 0 : kCapsuleFill);
        return;
    }
    // A window manager that gives its frame the new size before the window loses what the
    // window showed beyond the frame, and the server fills it with the background: the kept
    // picture there, where the window shows it after the change, over what shows where the
    // window is not drawn (nothing under a compositing manager, else the capsule's fill).
    const int width = kept->to_width * scale;
    const int height = kept->to_height * scale;
    const Pixmap pixmap = XCreatePixmap(display, xid, width, height, 32);
    cairo_surface_t* background = cairo_xlib_surface_create(
        display, pixmap, GDK_VISUAL_XVISUAL(gdk_window_get_visual(window)), width, height);
    cairo_surface_set_device_scale(background, scale, scale);
    cairo_t* cr = cairo_create(background);
    const double level = composited ? 0 : kCapsuleFillLevel / 255.0;
    cairo_set_source_rgba(cr, level, level, level, composited ? 0 : 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, kept->pixels.get(), kept->from_x - kept->to_x,
                             kept->from_y - kept->to_y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(background);
    XSetWindowBackgroundPixmap(display, xid, pixmap);
    XFreePixmap(display, pixmap);
}

bool shows_old_picture(WebKitWebView* view) {
    const PictureSize* track = track_of(G_OBJECT(view));
    return track != nullptr && is_stale(*track);
}

void cut_window_to_picture(WebKitWebView* view, bool on) {
    PictureSize* track = track_of(G_OBJECT(view));
    if (track == nullptr || track->cut_to_picture == on) {
        return;
    }
    track->cut_to_picture = on;
    track->cut.reset();
    if (on) {
        gtk_widget_queue_draw(GTK_WIDGET(view));
    }
}

void on_picture_drawn(WebKitWebView* view, PictureChanged changed) {
    if (PictureSize* track = track_of(G_OBJECT(view))) {
        track->changed = std::move(changed);
    }
}

} // namespace capsulon::linux_host
