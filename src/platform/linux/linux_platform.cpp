#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <gtk/gtk.h>

#include "net/curl_url_session.h"
#include "platform/file_names.h"
#include "platform/linux/gtk/appindicator_status_item.h"
#include "platform/linux/gtk/gdk_screens.h"
#include "platform/linux/system/gio_trash.h"
#include "platform/linux/gtk/gtk_dialogs.h"
#include "platform/linux/gtk/gtk_file_chooser.h"
#include "platform/linux/system/glib_main_queue.h"
#include "platform/linux/display_backend.h"
#include "platform/linux/gnome/gnome_shell_extension.h"
#include "platform/linux/gnome/gnome_shell_link.h"
#include "platform/linux/gnome/shell_pet_window.h"
#include "platform/linux/gnome/shell_status_item.h"
#include "platform/readers/gnome_shell_report.h"
#include "statusbar/shell_menu.h"
#include "platform/linux/gtk/gdk_window_pointer.h"
#include "platform/linux/x11/gtk_pet_window.h"
#include "platform/linux/wayland/layer_shell_pet_window.h"
#include "platform/linux/system/linux_application.h"
#include "platform/linux/system/no_speech_recognition.h"
#include "platform/linux/system/pulse_audio_input.h"
#include "platform/linux/system/posix_processes.h"
#include "platform/linux/session_window_list.h"
#include "platform/linux/system/thread_worker_pool.h"
#include "platform/linux/gtk/webkit_pet_web_view.h"
#include "platform/linux/x11/x11_pointer.h"
#include "platform/linux/wayland/wayland_globals.h"
#include "platform/linux/x11/xinput_key_activity.h"

namespace moku::linux_desktop {

namespace {

// The name of Moku's desktop entry and of its folder for the user's data.
constexpr const char* kApplicationId = "com.brindlewood.mokupet";

}  // namespace

struct LinuxPlatform::Desktop {
  LinuxApplication application;
  GlibMainQueue mainQueue;
  std::unique_ptr<GdkScreens> screens;
  DisplayBackend backend = DisplayBackend::X11;
  std::unique_ptr<GnomeShellExtension> shellExtension;
  // Moku's GNOME Shell extension, for the Moku it started; none otherwise.
  std::unique_ptr<GnomeShellLink> shellLink;
  std::unique_ptr<Pointer> pointer;
  GdkWindowPointer* windowPointer = nullptr;  // the pointer when it is the window's own
  GtkDialogs dialogs;
  SessionWindowList windowList;  // walked by the workers, so it outlives them
  std::unique_ptr<XInputKeyActivity> keyActivity;
  ThreadWorkerPool workers;
  GioTrash trash;
  GtkFileChooserPanel fileChooser;
  PulseAudioInput audioInput;
  NoSpeechRecognition speechRecognition;
  PosixProcesses processes;
};

LinuxPlatform::LinuxPlatform() : desktop_(std::make_unique<Desktop>()) {}

LinuxPlatform::~LinuxPlatform() = default;

bool LinuxPlatform::open() {
  // A toplevel placed by Moku's GNOME Shell extension when the shell started this process; a
  // layer surface where the compositor offers one; otherwise an X11 window (through Xwayland
  // in a Wayland session), whose input shape, pointer query and window list are X11's.
  const DisplaySession session = readDisplaySession();
  desktop_->backend = chooseDisplayBackend(session, [] { return waylandCompositorOffers("zwlr_layer_shell_v1"); });
  const bool shellClient = desktop_->backend == DisplayBackend::WaylandShellClient;
  const bool wayland = shellClient || desktop_->backend == DisplayBackend::WaylandLayerShell;
  desktop_->shellExtension = std::make_unique<GnomeShellExtension>(
      kApplicationId, shellClient, !session.waylandDisplay.empty() || session.sessionType == "wayland");
  gdk_set_allowed_backends(wayland ? "wayland" : "x11");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  desktop_->screens = std::make_unique<GdkScreens>(gdk_display_get_default());
  // The shell's client without the shell's word has no place to be.
  if (shellClient && !openShellLink()) return false;
  if (wayland) {
    auto pointer = std::make_unique<GdkWindowPointer>();
    desktop_->windowPointer = pointer.get();
    desktop_->pointer = std::move(pointer);
  } else {
    desktop_->pointer = std::make_unique<X11Pointer>(gdk_display_get_default(), *desktop_->screens,
                                                     desktop_->backend == DisplayBackend::XwaylandInWayland);
  }
  openDesktopWatchers(gdk_display_get_default());
  return true;
}

// The window list and the key watch talk to the same display over connections of their own.
void LinuxPlatform::openDesktopWatchers(GdkDisplay* display) {
  // On a layer surface the X11 programs' windows and keys are on the session's Xwayland display.
  const char* xwayland = std::getenv("DISPLAY");
  const bool wayland = desktop_->backend == DisplayBackend::WaylandLayerShell ||
                       desktop_->backend == DisplayBackend::WaylandShellClient;
  const std::string name = wayland ? (xwayland ? xwayland : "") : gdk_display_get_name(display);
  desktop_->windowList = openSessionWindowList(name, desktop_->shellLink.get());
  auto placeWindowList = [this, display] {
    const auto screens = desktop_->screens->screens();
    if (screens.empty()) return;
    const Rect primary = desktop_->screens->layout().toDesktop(screens.front().frame);
    const double scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(gdk_display_get_default_screen(display)));
    desktop_->windowList.place(Point{primary.x, primary.y}, scale);
  };
  placeWindowList();
  desktop_->screens->observeChanges(placeWindowList);
  desktop_->keyActivity = std::make_unique<XInputKeyActivity>(name);
}

// The extension tells the Moku it started where the shell's panels leave room: a Wayland
// display tells its clients nothing of them.
bool LinuxPlatform::openShellLink() {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  desktop_->shellLink = std::make_unique<GnomeShellLink>(bus.get());
  auto* link = desktop_->shellLink.get();
  auto* screens = desktop_->screens.get();
  screens->takeWorkAreasFrom([link](const Rect& monitor) {
    return gnome_shell::workAreaOf(gnome_shell::workAreasOfReport(link->lastWorkAreas()), monitor);
  });
  link->workAreas = [screens](const std::string&) { screens->workAreasChanged(); };
  return true;
}

int LinuxPlatform::run(const std::function<void()>& launched) {
  // The loop's source needs a copy that outlives this call's argument. GLib runs the destroy
  // notify once G_SOURCE_REMOVE has ended the source, and that frees the copy.
  auto* once = new std::function<void()>(launched);
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      once, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gtk_main();
  if (desktop_->windowList.close) desktop_->windowList.close();
  return 0;
}

Application& LinuxPlatform::application() { return desktop_->application; }

MainQueue& LinuxPlatform::mainQueue() { return desktop_->mainQueue; }

Screens& LinuxPlatform::screens() { return *desktop_->screens; }

Pointer& LinuxPlatform::pointer() { return *desktop_->pointer; }

Dialogs& LinuxPlatform::dialogs() { return desktop_->dialogs; }

WorkerPool& LinuxPlatform::workers() { return desktop_->workers; }

Trash& LinuxPlatform::trash() { return desktop_->trash; }

FileChooser& LinuxPlatform::fileChooser() { return desktop_->fileChooser; }
WindowList& LinuxPlatform::windowList() { return *desktop_->windowList.list; }

KeyActivity& LinuxPlatform::keyActivity() { return *desktop_->keyActivity; }
AudioInput& LinuxPlatform::audioInput() { return desktop_->audioInput; }

SpeechRecognition& LinuxPlatform::speechRecognition() { return desktop_->speechRecognition; }
Processes& LinuxPlatform::processes() { return desktop_->processes; }
ShellExtension& LinuxPlatform::shellExtension() { return *desktop_->shellExtension; }

std::unique_ptr<net::UrlSession> LinuxPlatform::makeUrlSession(const net::SessionOptions& options) {
  return net::makeCurlSession(options);
}

std::vector<RenderNode> LinuxPlatform::renderNodes() {
  std::vector<RenderNode> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const auto path = entry.path();
    // A prefix test: renderD128 passes, card0 does not. Opening the node for reading and writing
    // finds out whether this user may really use it, and a node that refuses is still listed,
    // marked false. Without a /dev/dri folder the error code absorbs the failure and the list is
    // empty.
    if (path.filename().string().rfind("renderD", 0) != 0) continue;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    nodes.push_back({path.string(), fd >= 0});
  }
  return nodes;
}

std::unique_ptr<PetWindow> LinuxPlatform::createWindow(const Rect& frame) {
  std::unique_ptr<GtkPetSurface> window;
  if (desktop_->backend == DisplayBackend::WaylandShellClient) {
    window = std::make_unique<ShellPetWindow>(*desktop_->screens, *desktop_->shellLink, frame, kApplicationId);
    desktop_->windowPointer->follow(window.get());
  } else if (desktop_->backend == DisplayBackend::WaylandLayerShell) {
    window = std::make_unique<LayerShellPetWindow>(*desktop_->screens, frame);
    desktop_->windowPointer->follow(window.get());
  } else {
    window = std::make_unique<GtkPetWindow>(*desktop_->screens, frame, desktop_->application.isAccessory(),
                                            desktop_->backend);
  }
  desktop_->application.setMainWindow(window.get());
  desktop_->dialogs.setParent(window.get());
  desktop_->fileChooser.setParent(window.get());
  return window;
}

// The window must be one from createWindow(); the cast throws std::bad_cast for another kind. For
// an executable at /opt/moku/bin/moku the two parent steps give /opt/moku, hence
// /opt/moku/lib/web-extensions. If the executable's path could not be read, the result is the
// relative lib/web-extensions.
std::unique_ptr<PetWebView> LinuxPlatform::createWebView(PetWindow& window, const WebViewSetup& setup,
                                                         PetWebViewDelegate& delegate) {
  // <bundle>/bin/moku finds its web-process extension in <bundle>/lib/web-extensions.
  const auto extensions = desktop_->application.executablePath().parent_path().parent_path() / "lib" / "web-extensions";
  return std::make_unique<WebKitPetWebView>(dynamic_cast<GtkPetSurface&>(window), setup, delegate, extensions);
}

}  // namespace moku::linux_desktop

namespace moku::linux_desktop {

std::unique_ptr<StatusItem> LinuxPlatform::createStatusItem(StatusItemDelegate& delegate) {
  auto* link = desktop_->shellLink.get();
  if (link && chooseStatusArea(true, link->trayHostOnBus()) == StatusArea::ShellTopBar) {
    return std::make_unique<ShellStatusItem>(*link, delegate);
  }
  return std::make_unique<AppIndicatorStatusItem>("moku-pet", delegate);
}

}  // namespace moku::linux_desktop
