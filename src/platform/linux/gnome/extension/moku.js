// Moku's GNOME Shell extension, the part both forms share. It decides nothing: it starts the installed Moku as the shell's
// own Wayland client, keeps that client's window above the others, on every workspace and out
// of the window lists, moves it where Moku asks, shows the menu Moku sends, and reports to that
// Moku (and to no one else) the windows, the work areas and where its window is. Which window
// the pet sits on, where the pet goes and which menu shows is Moku's business.
//
// The D-Bus object lives on the shell's own connection, so it answers at org.gnome.Shell,
// which only the shell can own. Launch takes no arguments and starts only the program named
// at install time; every other method answers only the process the extension started.

const MOKU_PATH = '/com/brindlewood/mokupet/Shell';
const MOKU_INTERFACE = 'com.brindlewood.mokupet.Shell';
const MOKU_XML = `<node><interface name="${MOKU_INTERFACE}">
  <method name="Launch"><arg type="b" direction="out"/></method>
  <method name="Watch"/>
  <method name="Place"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Activate"/>
  <method name="SetMenu"><arg type="s" direction="in"/></method>
  <signal name="Windows"><arg type="s"/></signal>
  <signal name="WorkAreas"><arg type="s"/></signal>
  <signal name="WindowFrame"><arg type="i"/><arg type="i"/><arg type="i"/><arg type="i"/></signal>
  <signal name="MenuItemChosen"><arg type="u"/></signal>
  <signal name="MenuShown"><arg type="b"/></signal>
</interface></node>`;
// The windows reported, front first: more than enough to find the frontmost ordinary one.
const REPORTED_WINDOWS = 64;
// A menu Moku sends is a few kilobytes; more is no menu.
const MAX_MENU_BYTES = 64 * 1024;
const MAX_MENU_ITEMS = 64;

function typeWord(window) {
    if (window.is_above()) return 'above';
    switch (window.get_window_type()) {
    case Meta.WindowType.NORMAL: return 'normal';
    case Meta.WindowType.DIALOG:
    case Meta.WindowType.MODAL_DIALOG: return 'dialog';
    case Meta.WindowType.DESKTOP: return 'desktop';
    case Meta.WindowType.DOCK: return 'dock';
    case Meta.WindowType.TOOLBAR:
    case Meta.WindowType.UTILITY: return 'utility';
    case Meta.WindowType.MENU:
    case Meta.WindowType.DROPDOWN_MENU:
    case Meta.WindowType.POPUP_MENU:
    case Meta.WindowType.COMBO: return 'menu';
    case Meta.WindowType.TOOLTIP: return 'tooltip';
    case Meta.WindowType.NOTIFICATION: return 'notification';
    case Meta.WindowType.SPLASHSCREEN: return 'splash';
    case Meta.WindowType.DND: return 'dnd';
    default: return 'popup';
    }
}

// mutter maximizes a new window nearly as large as the work area, and a maximized window
// stays over its monitor's work area whatever it is asked.
function unmaximize(window) {
    if (window.is_maximized ? window.is_maximized() : window.get_maximized()) {
        if (window.set_unmaximize_flags) window.unmaximize();
        else window.unmaximize(Meta.MaximizeFlags.BOTH);
    }
}

function rectOf(r) {
    return {x: r.x, y: r.y, width: r.width, height: r.height};
}

class MokuShell {
    constructor(program, shellMajor) {
        this._program = program;
        this._shellMajor = shellMajor;
        this._child = null;      // {client, process, pid}
        this._receiver = null;   // the unique bus name of the Moku started, once it asked
        this._window = null;     // its window
        this._place = null;      // [x, y, width, height] last asked for
        this._menu = null;
        this._signals = [];
        this._windowSignals = new Map();
        this._reportSource = 0;
        this._focusWatch = null;
    }

    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(MOKU_XML, this);
        this._dbus.export(Gio.DBus.session, MOKU_PATH);
        const changed = () => this._windowsChanged();
        this._connect(global.display, 'window-created', (display, window) => {
            this._adopt(window);
            changed();
        });
        this._connect(global.display, 'restacked', () => {
            this._keepOnTop();
            changed();
        });
        this._connect(global.display, 'notify::focus-window', changed);
        this._connect(global.workspace_manager, 'active-workspace-changed', () => {
            changed();
            this._sendWorkAreas();
        });
        this._connect(global.display, 'workareas-changed', () => this._sendWorkAreas());
        this._connect(Main.layoutManager, 'monitors-changed', () => this._sendWorkAreas());
        this._connect(Main.sessionMode, 'updated', () => this._showMenu());
        for (const actor of global.get_window_actors()) this._adopt(actor.meta_window, true);
    }

    disable() {
        for (const [object, id] of this._signals) object.disconnect(id);
        this._signals = [];
        for (const [window, ids] of this._windowSignals) ids.forEach(id => window.disconnect(id));
        this._windowSignals.clear();
        if (this._reportSource) GLib.source_remove(this._reportSource);
        this._reportSource = 0;
        this._dropMenu();
        this._stopGivingBack();
        this._dbus.unexport();
        this._dbus = null;
        // Without the extension nothing would keep its window above: the Moku it started ends.
        if (this._child) this._child.process.send_signal(15);
        this._child = null;
        this._receiver = null;
        this._window = null;
    }

    _connect(object, name, handler) {
        this._signals.push([object, object.connect(name, handler)]);
    }

    // --- D-Bus methods

    LaunchAsync(params, invocation) {
        invocation.return_value(new GLib.Variant('(b)', [this._launch()]));
    }

    WatchAsync(params, invocation) {
        this._fromChild(invocation, sender => {
            this._receiver = sender;
            this._sendWorkAreas();
            this._sendWindows();
            this._sendFrame();
        });
    }

    PlaceAsync([x, y, width, height], invocation) {
        this._fromChild(invocation, () => {
            this._place = [x, y, width, height];
            this._applyPlace();
        });
    }

    ActivateAsync(params, invocation) {
        this._fromChild(invocation, () => {
            if (this._window) this._window.activate(global.get_current_time());
        });
    }

    SetMenuAsync([menu], invocation) {
        this._fromChild(invocation, () => this._setMenu(menu));
    }

    // Runs `then` with the caller's bus name when the caller is the process the extension
    // started; anyone else is refused.
    _fromChild(invocation, then) {
        const sender = invocation.get_sender();
        const refuse = () => invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
            'only the Moku this extension started may ask');
        if (!this._child || !sender) {
            refuse();
            return;
        }
        const child = this._child;
        if (sender === this._receiver) {
            then(sender);
            invocation.return_value(null);
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                let pid = 0;
                try {
                    [pid] = bus.call_finish(result).deepUnpack();
                } catch (e) {
                    pid = 0;
                }
                if (this._child !== child || pid !== child.pid) {
                    refuse();
                    return;
                }
                then(sender);
                invocation.return_value(null);
            });
    }

    // --- The client

    _launch() {
        if (this._child) return true;
        if (!Meta.is_wayland_compositor() || !this._program) return false;
        try {
            const launcher = new Gio.SubprocessLauncher({flags: Gio.SubprocessFlags.NONE});
            let client, process;
            if (Meta.WaylandClient.new_subprocess) {
                client = Meta.WaylandClient.new_subprocess(global.context, launcher, [this._program]);
                process = client.get_subprocess();
            } else {
                client = this._shellMajor >= 44 ? Meta.WaylandClient.new(global.context, launcher)
                    : Meta.WaylandClient.new(launcher);
                process = client.spawnv(global.display, [this._program]);
            }
            const child = {client, process, pid: Number(process.get_identifier())};
            this._child = child;
            process.wait_async(null, (p, result) => {
                try {
                    p.wait_finish(result);
                } catch (e) {
                    // gone either way
                }
                if (this._child !== child) return;
                this._child = null;
                this._receiver = null;
                this._window = null;
                this._dropMenu();
            });
            return true;
        } catch (e) {
            logError(e, 'Moku could not be started');
            return false;
        }
    }

    _owns(window) {
        return this._child !== null && this._child.client.owns_window(window);
    }

    // `shown`: a window that was there before the extension, shown long since.
    _adopt(window, shown = false) {
        if (!window || this._windowSignals.has(window)) return;
        const changed = () => this._windowsChanged();
        const ids = ['position-changed', 'size-changed', 'workspace-changed', 'notify::minimized', 'notify::above',
            'notify::wm-class'].map(name => window.connect(name, changed));
        ids.push(window.connect('unmanaged', () => {
            const gone = this._windowSignals.get(window) || [];
            gone.forEach(id => window.disconnect(id));
            this._windowSignals.delete(window);
            if (window === this._window) this._window = null;
            changed();
        }));
        this._windowSignals.set(window, ids);
        if (!this._owns(window)) return;
        this._window = window;
        if (this._child.client.hide_from_window_list) this._child.client.hide_from_window_list(window);
        else window.hide_from_window_list();
        ids.push(window.connect('position-changed', () => this._sendFrame()));
        ids.push(window.connect('size-changed', () => this._sendFrame()));
        for (const name of ['notify::maximized-horizontally', 'notify::maximized-vertically']) {
            ids.push(window.connect(name, () => {
                if (!this._windowShown) return;
                unmaximize(window);
                this._applyPlace();
            }));
        }
        // mutter 43 crashes when a window is moved while it is being shown, and places a new
        // window itself as it shows it: the window is kept and placed once it has been shown.
        this._windowShown = false;
        if (!shown) this._giveBackTheKeyboard(window);
        ids.push(window.connect('shown', () => GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            this._keep(window);
            return GLib.SOURCE_REMOVE;
        })));
        if (shown) this._keep(window);
    }

    // mutter gives a window the keyboard as it first shows it. The pet takes none unless Moku
    // asks (Activate): the keyboard goes back to the window that had it from within mutter's
    // "focus" signal, before mutter tells the clients, so neither hears of the change.
    _giveBackTheKeyboard(window) {
        this._stopGivingBack();
        const had = global.display.focus_window;
        if (!had) return;
        this._focusWatch = [window, window.connect('focus', () => {
            this._stopGivingBack();
            if (had.get_compositor_private()) had.focus(global.get_current_time());
        })];
    }

    _stopGivingBack() {
        if (this._focusWatch) this._focusWatch[0].disconnect(this._focusWatch[1]);
        this._focusWatch = null;
    }

    _keep(window) {
        if (window !== this._window) return;
        this._stopGivingBack();
        this._windowShown = true;
        unmaximize(window);
        window.stick();
        this._applyPlace();
        this._keepOnTop();
    }

    // The pet's window is kept in front of the ordinary windows by raising it whenever they are
    // restacked. It is not made "above" them: mutter opens a new window that an "above" window
    // covers behind the focused one and without the keyboard, and the pet's covers the work area.
    _keepOnTop() {
        const window = this._window;
        if (!window || !this._windowShown) return;
        const layer = window.get_layer();
        const front = global.get_window_actors().map(actor => actor.meta_window)
            .filter(w => w && w.get_layer() === layer).pop();
        if (front !== window) window.raise();
    }

    _applyPlace() {
        if (!this._window || !this._windowShown || !this._place) return;
        const [x, y, width, height] = this._place;
        this._window.move_resize_frame(false, x, y, width, height);
    }

    // --- Reports, to the Moku started only

    _emit(name, variant) {
        if (!this._receiver) return;
        Gio.DBus.session.emit_signal(this._receiver, MOKU_PATH, MOKU_INTERFACE, name, variant);
    }

    _sendFrame() {
        if (!this._window) return;
        const r = this._window.get_frame_rect();
        this._emit('WindowFrame', new GLib.Variant('(iiii)', [r.x, r.y, r.width, r.height]));
    }

    _sendWorkAreas() {
        const workspace = global.workspace_manager.get_active_workspace();
        const monitors = Main.layoutManager.monitors.map(m => ({
            frame: {x: m.x, y: m.y, width: m.width, height: m.height},
            workArea: rectOf(workspace.get_work_area_for_monitor(m.index)),
        }));
        this._emit('WorkAreas', new GLib.Variant('(s)', [JSON.stringify({monitors})]));
    }

    // Changes that come together (a click restacks and refocuses) are sent once.
    _windowsChanged() {
        if (this._reportSource || !this._receiver) return;
        this._reportSource = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            this._reportSource = 0;
            this._sendWindows();
            return GLib.SOURCE_REMOVE;
        });
    }

    _sendWindows() {
        const active = global.workspace_manager.get_active_workspace();
        const tracker = Shell.WindowTracker.get_default();
        const windows = global.display.sort_windows_by_stacking(
            global.get_window_actors().map(actor => actor.meta_window).filter(w => w && !this._owns(w)));
        const described = windows.reverse().slice(0, REPORTED_WINDOWS).map(w => {
            const app = tracker.get_window_app(w);
            return {
                class: (app && app.get_name()) || w.get_wm_class() || '',
                pid: w.get_pid(),
                frame: rectOf(w.get_frame_rect()),
                type: typeWord(w),
                shown: !w.minimized && (w.is_on_all_workspaces() || w.located_on_workspace(active)),
            };
        });
        this._emit('Windows', new GLib.Variant('(s)', [JSON.stringify({windows: described})]));
    }

    // --- The menu in the top bar

    _setMenu(text) {
        this._dropMenu();
        if (!text || text.length > MAX_MENU_BYTES) return;
        let menu;
        try {
            menu = JSON.parse(text);
        } catch (e) {
            return;
        }
        if (!menu || !Array.isArray(menu.items) || menu.items.length > MAX_MENU_ITEMS) return;
        const button = new PanelMenu.Button(0.0, 'Moku', false);
        if (typeof menu.icon === 'string' && menu.icon.startsWith('/')) {
            button.add_child(new St.Icon({
                gicon: new Gio.FileIcon({file: Gio.File.new_for_path(menu.icon)}),
                style_class: 'system-status-icon',
            }));
        } else {
            button.add_child(new St.Label({text: 'Moku', y_align: Clutter.ActorAlign.CENTER}));
        }
        menu.items.forEach((entry, index) => {
            if (!entry || typeof entry !== 'object') return;
            if (entry.separator === true) {
                button.menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                return;
            }
            const item = new PopupMenu.PopupMenuItem(String(entry.title || ''));
            if (typeof entry.check === 'boolean') {
                item.setOrnament(entry.check ? PopupMenu.Ornament.CHECK : PopupMenu.Ornament.NONE);
            }
            item.connect('activate', () => this._emit('MenuItemChosen', new GLib.Variant('(u)', [index])));
            button.menu.addMenuItem(item);
        });
        button.menu.connect('open-state-changed', (m, open) => this._emit('MenuShown', new GLib.Variant('(b)', [open])));
        Main.panel.addToStatusArea('mokupet', button);
        this._menu = button;
        this._showMenu();
    }

    _showMenu() {
        if (this._menu) this._menu.visible = !Main.sessionMode.isLocked;
    }

    _dropMenu() {
        if (this._menu) this._menu.destroy();
        this._menu = null;
    }
}
