/*
 * Clears a GTK window to transparency on each draw and sets which parts of it take the mouse.
 */
#include <cmath>

#include "platform/linux/gtk/gtk_pet_surface.h"

namespace moku::linux_desktop {

void clearToTransparent(GtkWidget* window) {
  g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_save(cr);
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     // SOURCE replaces the old pixels; blending a colour with zero alpha would
                     // leave them unchanged.
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_paint(cr);
                     cairo_restore(cr);
                     // FALSE lets GTK go on to draw the child widgets on top.
                     return FALSE;
                   }),
                   nullptr);
}

void applyInputShape(GtkWidget* window, const std::optional<std::vector<Rect>>& region) {
  if (!region) {
    gtk_widget_input_shape_combine_region(window, nullptr);
    return;
  }
  // Stays empty for an empty list, so the window takes no mouse input, whereas a null region above
  // removes the shape.
  cairo_region_t* shape = cairo_region_create();
  for (const Rect& r : *region) {
    const cairo_rectangle_int_t rect{int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                                     int(std::lround(r.height))};
    cairo_region_union_rectangle(shape, &rect);
  }
  gtk_widget_input_shape_combine_region(window, shape);
  cairo_region_destroy(shape);
}

void applyWaylandInputRegion(GtkWidget* window, const std::optional<std::vector<Rect>>& region) {
  applyInputShape(window, region);
  // An unrealized widget has no surface to commit yet.
  if (gtk_widget_get_realized(window)) gtk_widget_queue_draw_area(window, 0, 0, 1, 1);
}

}  // namespace moku::linux_desktop
