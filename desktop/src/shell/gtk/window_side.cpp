#include "shell/gtk/window_side.h"

#include "shell/gtk/app_icons.h"
#include "shell/gtk/bridge_messages.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/window_messages.h"

#include <gdk/gdkx.h> // after the others: it brings Xlib's macros
#include <vector>

namespace playtally::gtk {
namespace {

constexpr const char* kWindowLabel = "main";
constexpr const char* kWindowTitle = "Playtally";
// The page is drawn for exactly this size.
constexpr int kWindowWidth = 380;
constexpr int kWindowHeight = 560;

void setWindowIcons() {
    GList* list = nullptr;
    std::vector<ObjectRef<GdkPixbuf>> images = appIconImages();
    for (auto& image : images) {
        list = g_list_append(list, image.get());
    }
    if (list != nullptr) {
        gtk_window_set_default_icon_list(list); // takes its own references
        g_list_free(list);
    }
}

} // namespace

WindowSide::WindowSide(UniqueFd socket, Hooks hooks) : hooks_(std::move(hooks)) {
    std::weak_ptr<WindowSide*> weak = alive_;
    channel_ = std::make_unique<FrameChannel>(std::move(socket),
                                              FrameChannel::Hooks{
                                                  .onMessage =
                                                      [weak](const std::string& message) {
                                                          if (auto alive = weak.lock()) {
                                                              (*alive)->received(message);
                                                          }
                                                      },
                                                  .onClosed =
                                                      [weak] {
                                                          if (auto alive = weak.lock()) {
                                                              (*alive)->end();
                                                          }
                                                      },
                                              });
}

WindowSide::~WindowSide() {
    alive_.reset();
    ended_ = true; // the destroy handler below must not report an end to a side that is gone
    if (window_ != nullptr) {
        gtk_widget_destroy(window_);
    }
}

void WindowSide::received(const std::string& message) {
    if (ended_) {
        return;
    }
    switch (parseWindowMessage(message).value_or(WindowMessage::closed)) {
    case WindowMessage::show:
        show();
        return;
    case WindowMessage::close:
        if (window_ != nullptr) {
            gtk_widget_destroy(window_); // ends the side through the destroy handler
        } else {
            end();
        }
        return;
    case WindowMessage::closed:
        break; // not a window request: a reply or an event for the page
    }
    if (view_ != nullptr) {
        runInPage(view_, deliveryScript(message));
    }
}

void WindowSide::show() {
    if (window_ == nullptr && !createWindow()) {
        end(); // no web engine: the tracker hears the window is gone and tries again later
        return;
    }
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
}

bool WindowSide::createWindow() {
    std::weak_ptr<WindowSide*> weak = alive_;
    WebKitWebView* view = createPageView({
        .onMessage =
            [weak](std::string_view text) {
                if (auto alive = weak.lock()) {
                    (*alive)->channel_->send(text);
                }
            },
        .onNavigationRefused = hooks_.onNavigationRefused,
    });
    if (view == nullptr) {
        return false;
    }
    setWindowIcons();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, kWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
    // Not resizable also takes the maximise button away.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    // Centred on the monitor that holds the pointer, where X11 lets a client place its window. A
    // Wayland compositor places windows itself and shows no client the pointer (GTK warns when
    // asked for it on a compositor without input devices).
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(window)))
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // A window that cannot be resized takes the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(view), kWindowWidth, kWindowHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(&WindowSide::onWindowDestroyed), this);
    window_ = window;
    view_ = view;
    return true;
}

void WindowSide::onWindowDestroyed(GtkWidget*, gpointer self) {
    static_cast<WindowSide*>(self)->windowDestroyed();
}

void WindowSide::windowDestroyed() {
    window_ = nullptr;
    view_ = nullptr;
    if (ended_) {
        return;
    }
    channel_->send(windowMessageText(WindowMessage::closed));
    end();
}

void WindowSide::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (window_ != nullptr) {
        GtkWidget* window = window_;
        window_ = nullptr;
        view_ = nullptr;
        gtk_widget_destroy(window);
    }
    // Whatever waits in the channel's queue, "closed" included, goes out before the side is
    // reported ended (the process then exits), unless the tracker's end is gone.
    if (hooks_.onEnded) {
        channel_->whenSent(hooks_.onEnded);
    }
}

GtkWindow* WindowSide::window() const {
    return window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
}

WebKitWebView* WindowSide::pageView() const {
    return view_;
}

} // namespace playtally::gtk
