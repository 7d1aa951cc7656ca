/*
 * Passes the roles, properties, states and relations of gtkmm widgets to GTK's C accessible
 * interface, one call per function, with nothing kept here.
 */
#include "app/gtk/accessible.hpp"

#include <string>

namespace vantorel::app::gtk {

namespace {

GtkAccessible* accessible(Gtk::Widget& widget) {
  return GTK_ACCESSIBLE(widget.gobj());
}

}  // namespace

void setAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role) {
  // The role is a plain GObject property, unlike the attributes below, which go through GTK's
  // update calls.
  g_object_set(widget.gobj(), "accessible-role", role, nullptr);
}

void setAccessibleLabel(Gtk::Widget& widget, std::string_view label) {
  // GTK wants a null-terminated string, which a string_view does not promise, so the text is
  // copied first.
  const std::string text(label);
  gtk_accessible_update_property(accessible(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(),
                                 -1);
}

void setAccessibleChecked(Gtk::Widget& widget, bool checked) {
  // Checked is a tristate in GTK, which also knows a mixed value, so the bool is mapped rather
  // than passed on.
  gtk_accessible_update_state(
      accessible(widget), GTK_ACCESSIBLE_STATE_CHECKED,
      checked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

void setAccessibleDescription(Gtk::Widget& widget, std::string_view description) {
  const std::string text(description);
  gtk_accessible_update_property(accessible(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 text.c_str(), -1);
}

void hideFromAssistiveTechnologies(Gtk::Widget& widget) {
  gtk_accessible_update_state(accessible(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

void setAccessibleExpanded(Gtk::Widget& widget, bool expanded) {
  gtk_accessible_update_state(accessible(widget), GTK_ACCESSIBLE_STATE_EXPANDED,
                              expanded ? TRUE : FALSE, -1);
}

void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label) {
  // Two terminators are needed: the null ends the widgets of this relation, the -1 ends the list
  // of relations.
  gtk_accessible_update_relation(accessible(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                 label.gobj(), nullptr, -1);
}

void setControls(Gtk::Widget& widget, Gtk::Widget& target) {
  gtk_accessible_update_relation(accessible(widget), GTK_ACCESSIBLE_RELATION_CONTROLS,
                                 target.gobj(), nullptr, -1);
}

}  // namespace vantorel::app::gtk
