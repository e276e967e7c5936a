/*
 * Gives a blocking wait a Cancel box for as long as the object lives. The constructor arms the
 * caller's CWaitCancel and starts a single-shot timer that shows the box; the destructor disarms
 * it. A wait that ends before the timer fires shows nothing, because the timer goes with the box.
 */
#include "CDeviceWait.h"

#include "net/CWaitCancel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Its Cancel, Escape and close box all end the wait; none of them closes it: it goes when the
// wait is over.
class WaitBox : public QDialog {
public:
    WaitBox(CWaitCancel& cancel, QWidget* parent, const QString& text)
        : QDialog(parent), m_cancel(cancel) {
        setObjectName(QStringLiteral("deviceWait"));
        setWindowTitle(QStringLiteral("Tarnwick"));
        auto* line = new QLabel(text, this);
        line->setObjectName(QStringLiteral("deviceWaitText"));
        line->setTextFormat(Qt::PlainText);
        auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
        cancelButton->setObjectName(QStringLiteral("cancelWait"));
        cancelButton->setDefault(true);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(line);
        layout->addWidget(cancelButton, 0, Qt::AlignHCenter);
        connect(cancelButton, &QPushButton::clicked, &m_cancel, &CWaitCancel::Cancel);
    }
    // QDialog brings both Escape and the close box here. The base version is not called, for it
    // would hide the box while the wait is still running.
    void reject() override { m_cancel.Cancel(); }

private:
    CWaitCancel& m_cancel;
};

} // namespace

CDeviceWait::CDeviceWait(CWaitCancel* cancel, QWidget* owner, const QString& text)
    : m_cancel(cancel) {
    if (!m_cancel)
        return;
    QWidget* parent = QApplication::activeModalWidget();
    m_box = std::make_unique<WaitBox>(*m_cancel, parent ? parent : owner, text);
    m_cancel->Arm(m_box.get());
    m_showTimer = new QTimer(m_box.get());
    m_showTimer->setSingleShot(true);
    QDialog* box = m_box.get();
    // The box is the context object, so the connection ends with it and the captured pointer is
    // not used after the box is gone.
    QObject::connect(m_showTimer, &QTimer::timeout, box, [box] {
        box->show();
        box->raise();
        box->activateWindow();
    });
    m_showTimer->start(kShowAfterMs);
}

// The body runs before m_box is destroyed, so the cancel is disarmed while the box it was armed
// with still exists.
CDeviceWait::~CDeviceWait() {
    if (m_cancel)
        m_cancel->Disarm();
}

bool CDeviceWait::Cancelled() const {
    return m_cancel && m_cancel->Cancelled();
}
