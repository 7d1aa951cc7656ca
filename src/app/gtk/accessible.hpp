#pragma once

#include <gtkmm/widget.h>

#include <string_view>

namespace vantorel::app::gtk {

// What assistive technologies are told about a widget, through GTK's accessible
// interface (the AT-SPI tree on Linux desktops). Main thread only.

// The role; only before the widget is first shown (GTK fixes it then).
void setAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role);

// The name a screen reader says for the widget, in place of its own text.
void setAccessibleLabel(Gtk::Widget& widget, std::string_view label);

// The longer text said after the name; empty to say nothing.
void setAccessibleDescription(Gtk::Widget& widget, std::string_view description);

// Keeps a purely decorative widget out of the accessible tree.
void hideFromAssistiveTechnologies(Gtk::Widget& widget);

// Whether a checkable widget (a radio button of a group) is checked now.
void setAccessibleChecked(Gtk::Widget& widget, bool checked);

// Whether the part that `widget` shows and hides is shown now.
void setAccessibleExpanded(Gtk::Widget& widget, bool expanded);

// `widget` is named by `label` (a heading over a group, for example).
void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label);

// `widget` shows, hides or changes `target`.
void setControls(Gtk::Widget& widget, Gtk::Widget& target);

}  // namespace vantorel::app::gtk
