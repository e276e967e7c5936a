#pragma once

#include <QGroupBox>

class CMainActions;
class CTarnwickModel;
class QKeyEvent;
class QMenu;
class QPushButton;
class QTableView;

// The "Setup History" box: the device table with its buttons, its keys (Delete, Enter, the
// Menu key and Shift+F10) and its pop-up menu, whose items are the shared actions. The menu
// keys act on the selected rows, or on the focused row when none is selected.
class CSetupListView : public QGroupBox {
    Q_OBJECT
public:
    CSetupListView(CTarnwickModel& model, CMainActions& actions, QWidget* parent);

    // Shows the model's table in the list with its usual column widths; returns the sum of
    // the widths.
    int ShowModel();

    // The pop-up menu with its items enabled as the current table and selection allow.
    QMenu* CreateMenu(QWidget* parent);
    // Opens the pop-up menu at a screen position, when a right-button press on the list (or
    // a key) armed it.
    void ShowMenu(const QPoint& globalPos);
    bool IsMenuArmed() const { return m_bMenuArmed; }
    void DisarmMenu() { m_bMenuArmed = false; }

    // The controls, for the window's focus chain.
    QTableView* m_list = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnAddNew = nullptr;
    QPushButton* m_btnReset = nullptr;
    QPushButton* m_btnImport = nullptr;
    QPushButton* m_btnExport = nullptr;
    QPushButton* m_btnFindDevices = nullptr;

signals:
    // Delete: every selected row goes.
    void deleteRowsRequested();
    // Enter on a selected row, or a double-click on a row (which selects it first).
    void deviceInformationRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnKey(QKeyEvent* key);
    // Selects the focused row when no row is selected: after a Delete the focus stays on a
    // row that nothing selects, and the menu's items would find no row to act on.
    void SelectFocusedRow();
    void UpdateActions();
    void OpenMenuFromKeyboard();

    CTarnwickModel& m_model;
    CMainActions& m_actions;
    bool m_bMenuArmed = false;
};
