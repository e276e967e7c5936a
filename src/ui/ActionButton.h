#pragma once

class QAbstractButton;
class QAction;

namespace actionbutton {
enum class Text { FromAction, Own };

// The button triggers the action when clicked; the action's enabled state, and its text unless
// the button keeps its own, show on the button from now on. The button stays a button of its
// own: its name, focus and autoDefault are the caller's.
void Bind(QAbstractButton* button, QAction* action, Text text = Text::FromAction);
} // namespace actionbutton
