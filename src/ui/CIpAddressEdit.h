#pragma once

#include <QWidget>

class QLineEdit;

// An IPv4 address field as network settings dialogs have it: four parts in one frame, and
// one stop in the window's focus chain: Tab enters the first part and leaves the field from
// any part. A dot or a third digit moves on to the next part, Backspace in an empty part goes back,
// no part can hold more than 255, and a blank part reads 0 ("0.0.0.0" for a blank field).
class CIpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    // The address as dotted decimal text, "%d.%d.%d.%d".
    QString text() const;
    // Shows a dotted address; parts that are not numbers of 0 to 255 are left blank.
    void setText(const QString& address);
    void clear();
    QLineEdit* part(int index) const { return m_parts[index]; }

signals:
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPartEdited(int index);
    QLineEdit* m_parts[4];
};
