// The first page and the program's main window: the archive kind.
#pragma once

#include "WizardPage.h"

#include <array>

class CTandryFileSelectionDlg;

class CVantrelDlg : public CWizardPage {
public:
    explicit CVantrelDlg(CWnd* pParent = nullptr);
    ~CVantrelDlg() override;

    BOOL OnInitDialog() override;
    // The arrow keys move the choice among the kind radios (see the body); other keys go on to the frame.
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnBnClickedNext();
    void OnBnClickedZip();
    void OnBnClickedRar();
    void OnBnClickedTar();
    void OnBnClickedTarGz();
    void OnBnClicked7zip();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    HICON m_hIcon;
    CBCGPButton m_btnNext;
    CButton m_radioZip;
    CButton m_radioRar;
    CButton m_radioTar;
    CButton m_radioTarGz;
    CButton m_radio7zip;
    std::unique_ptr<CTandryFileSelectionDlg> m_pSelectionPage;

    DECLARE_MESSAGE_MAP()

private:
    // The radio buttons are groups of their own: the page keeps exactly one of them checked.
    void CheckOnly(const CButton& chosen);
    // The radio buttons in their order on the page.
    std::array<CButton*, 5> Radios();
};
