// Moku's extension for GNOME Shell 45 and later, which load extensions as ES modules.
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import * as Config from 'resource:///org/gnome/shell/misc/config.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// @BODY@

export default class MokuExtension extends Extension {
    enable() {
        this._moku = new MokuShell(this.metadata['moku-program'], parseInt(Config.PACKAGE_VERSION));
        this._moku.enable();
    }

    disable() {
        this._moku.disable();
        this._moku = null;
    }
}
