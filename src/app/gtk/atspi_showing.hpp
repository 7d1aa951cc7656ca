#pragma once

#include <gio/gio.h>
#include <gtkmm/widget.h>

namespace vantorel::app::gtk {

// GTK 4.8 tells assistive technologies over AT-SPI that only its windows are showing:
// every widget inside is "visible" but never "showing". Screen readers skip what is not
// showing: Orca's review mode then finds only the window's title and "read status bar"
// finds no status bar. Until GTK says so itself, the window adds the state to what GTK
// answers while the window is on screen: every object GTK presents in it is a visible
// widget of a mapped window, which is what "showing" means.
//
// Installs a filter on GTK's connection to the accessibility bus that sets "showing"
// wherever GTK says "visible", in answers to GetState and in the items of its cache,
// while `content` (a window's child) is mapped. Nothing happens when GTK has no such
// connection (accessibility off, or a GTK whose internals differ from 4.8's); GTK makes
// it a moment after the window is mapped, so it is looked for during two seconds.
void exposeMappedContentAsShowing(Gtk::Widget& content);

// The state set of GetState ("au": two 32-bit words of AT-SPI state bits) with SHOWING
// added where VISIBLE is set; absent when it needs no change or is not a state set.
GVariant* statesWithShowing(GVariant* states);

// The same for one item of the AT-SPI cache, whose last member is its state set;
// absent when it needs no change.
GVariant* cacheItemWithShowing(GVariant* item);

}  // namespace vantorel::app::gtk
