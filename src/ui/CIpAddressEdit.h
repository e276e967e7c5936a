#pragma once

#include "common/Ipv4Address.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

// An IPv4 address field as network settings dialogs have it: four parts in one frame, and
// one stop in the window's focus chain: Tab enters the first part and leaves the field from
// any part, and Shift+Tab leaves it from any part for the control before it. A dot or a third digit
// moves on to the next part, Backspace in an empty part goes back, and a blank part reads 0
// ("0.0.0.0" for a blank field). A key that would make a part more than 255 is refused with a hint
// at the part, and the focus stays there. A whole dotted address pasted into a part fills the
// field.
class CIpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    // The address as dotted decimal text, "%d.%d.%d.%d".
    QString text() const;
    // Shows a dotted address; parts that are not numbers of 0 to 255 are left blank.
    void setText(const QString& address);
    // The address the field holds, a blank part read as 0.
    Ipv4Address value() const;
    void setValue(Ipv4Address address);
    void clear();
    // True when no part holds anything (the field reads 0.0.0.0 then).
    bool isBlank() const;
    QLineEdit* part(int index) const { return m_parts[index]; }

signals:
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnPartEdited(int index);
    // Puts the part back as it was before the edit, and says why under it.
    void Refuse(int index, const QString& hint);
    bool TakePastedAddress(int index, const QString& text);
    void MoveOn(int index);
    void ShowHint(int index, const QString& hint);
    void HideHint();

    QLineEdit* m_parts[4];
    QString m_kept[4];    // each part's text as last accepted
    int m_movedOnTo = -1; // the part three digits just moved the focus to
    QLabel* m_hint = nullptr;
    QTimer* m_hintTimer = nullptr;
};
