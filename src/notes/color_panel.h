#pragma once

class QColorDialog;
class StickyController;

// The one colour panel of the application: non-modal, without opacity, bound to one note at a time.
// While a note is bound, every change in the panel goes to its wellChanged.
namespace ColorPanel {
QColorDialog* shared();
// Binds the note, sets the panel to the note's colour and shows it.
void bind(StickyController* note);
StickyController* boundNote();
} // namespace ColorPanel
