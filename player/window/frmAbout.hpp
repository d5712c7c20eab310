// The About box: the program's name, version, description and rights
// notice, in a small fixed dialog owned by the main window.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace lyrabox {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner = nullptr);

    void Form_Load();
    void cmdOK_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Image1_ = nullptr;
    QLabel* lblTitle_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    QLabel* lblDescription_ = nullptr;
    QLabel* lblDisclaimer_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    bool centred_ = false;
};

}  // namespace lyrabox
