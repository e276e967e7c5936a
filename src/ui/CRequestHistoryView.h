#pragma once

#include <QGroupBox>
#include <QPersistentModelIndex>

class CHistoryFilterProxy;
class CHistoryPictureProxy;
class CMainActions;
class CServerInterfaceChooser;
class CTarnwickModel;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

// The "Request History" box: the requests heard, newest last, with their filter, the maker
// filter, the server's buttons and the window's own Settings and About. The list follows new
// requests, except while the operator points at it or has picked a row: rows that scroll
// away under the pointer get the wrong device bound. Enter on a request, or its pop-up menu
// (right click, the Menu key, Shift+F10), binds it as a double-click does.
class CRequestHistoryView : public QGroupBox {
    Q_OBJECT
public:
    CRequestHistoryView(CTarnwickModel& model, CMainActions& actions, QWidget* parent);

    // Shows the model's history in the list with its usual column widths.
    void ShowModel();
    // Narrows the list to rows whose MAC or IP address contains text.
    void SetFilter(const QString& text);
    // Scrolls to the newest row and follows new rows again.
    void ShowNewestRequests();
    // The request history row behind an index of the list (or of any model between).
    int HistoryRow(const QModelIndex& index) const;

    // The pop-up menu for the request that has the focus: "Assign Address..." and
    // "Copy MAC", greyed without one.
    QMenu* CreateMenu(QWidget* parent);
    // The request the keys and the menu act on: the focused row of the list.
    QModelIndex FocusedRequest() const;
    // Copies the focused request's MAC address to the clipboard.
    void CopyMac();

    // The controls, for the window's focus chain.
    QTableView* m_list = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_btnNewRequests = nullptr;
    QCheckBox* m_btnDeviceOnly = nullptr;
    QToolButton* m_btnAbout = nullptr;
    QPushButton* m_btnSettings = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnExport = nullptr;
    CServerInterfaceChooser* m_interface = nullptr; // beside the server's buttons

signals:
    // A request was double-clicked: the row that was under the pointer when the button went
    // down, even if rows moved in between.
    void requestChosen(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnRowsInserted(int first, int last);
    void UpdateActions();
    // Opens the menu at a point of the list's viewport.
    void ShowMenu(const QPoint& viewportPos);
    void OpenMenuFromKeyboard();
    void ScrollToLastRequest();
    void KeepTopRequestInView();
    bool IsHeld() const;

    CTarnwickModel& m_model;
    CMainActions& m_actions;
    CHistoryPictureProxy* m_imageList = nullptr;
    CHistoryFilterProxy* m_historyFilter = nullptr;
    bool m_bScrollPending = false;
    bool m_bPointerOver = false;
    bool m_bMenuOpen = false;
    int m_nNewRequests = 0;
    QPersistentModelIndex m_pressedRequest; // the row under the last left press
    QPersistentModelIndex m_topRequest;     // the top row, kept in place while rows go
};
