/*
 * Keeps a button in step with an action through one update function, and passes clicks on to the
 * action.
 */
#include "ActionButton.h"

#include <QAbstractButton>
#include <QAction>

namespace actionbutton {

void Bind(QAbstractButton* button, QAction* action, Text text) {
    const auto show = [button, action, text] {
        button->setEnabled(action->isEnabled());
        if (text == Text::FromAction)
            button->setText(action->text());
    };
    show();
    // With the button as context, the connection ends when the button is destroyed, before its
    // captured pointer could dangle.
    QObject::connect(action, &QAction::changed, button, show);
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

} // namespace actionbutton
