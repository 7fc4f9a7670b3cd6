// Moku's extension for GNOME Shell 43 and 44, which load extensions as legacy scripts.
const {Clutter, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const Config = imports.misc.config;

// @BODY@

class Extension {
    constructor(metadata) {
        this._metadata = metadata;
    }

    enable() {
        this._moku = new MokuShell(this._metadata['moku-program'], parseInt(Config.PACKAGE_VERSION));
        this._moku.enable();
    }

    disable() {
        this._moku.disable();
        this._moku = null;
    }
}

function init(meta) {
    return new Extension(meta.metadata);
}
