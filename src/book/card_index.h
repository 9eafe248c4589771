#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "book/book_store.h"
#include "book/donor_match.h"
#include "platform/files/disk_room.h"
#include "report/pair_figures.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class PairBars;

namespace book {
class FolderImport;
struct ImportSummary;
}  // namespace book

// What the card index needs of the program around it.
struct CardIndexHooks {
    std::function<void(const QString& logPath)> openLog;  // opens the log on «История»
    QString bookPath;   // the book's file, for the import's and «Стенды»' own connections
    QString password;   // the server's, for a book on one; never shown
    QString logFolder;  // offered first when importing a folder
    report::Thresholds thresholds;  // the report's U and thresholds, for import
    DiskRoom* diskRoom = nullptr;   // handed to the before and after report's writer
};

// «Картотека»: the packs of the book with a search as you type, the chosen pack's cycles,
// its cycles before and after side by side, the donor pairs proposed for its weak ones,
// and what every bench of a shop's book is doing («Стенды», read on a thread of its own). It reads
// and writes the book through `store` on the window's thread, and imports a folder of logs on a
// thread of its own. It fills itself from the book each time it is shown.
class CardIndex : public QDialog {
  public:
    CardIndex(book::Store& store, CardIndexHooks hooks, QWidget* parent);
    ~CardIndex() override;

    // Reads the book again, the chosen pack kept when it is still there.
    void Refresh();
    // Shows the cycles of the pack, or with none of the cycles with no pack, as a click
    // on its row does (once shown: the list is filled then).
    void ChoosePack(std::optional<qint64> packId);
    // The folder dialog of «Импорт папки…» and «Отчёт до и после…»; a test answers it.
    QFileDialog* FolderDialog() const { return folderDialog; }
    bool Importing() const;

    // The packs the list shows at most; a search narrows it down.
    static constexpr int ListedPacks = 500;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    class PackModel;
    class CycleModel;

    // What the pack list's chosen row stands for.
    struct Chosen {
        bool any = false;                // false: no row chosen
        std::optional<book::Pack> pack;  // none: the cycles with no pack
    };

    QWidget* BuildPacks();
    QWidget* BuildCycles();
    QWidget* BuildCompare();
    QWidget* BuildDonors();
    void SizeTables();
    void ShowBookState();
    void UpdateButtons();

    void FillPacks();
    void PackRowChosen();
    void FillCycles();
    void ShowCurrentTab();
    void FillCompare();
    void ShowComparison();
    void FillDonors();

    void NewPack();
    void EditPack();
    void DeletePack();
    void MoveCycles();
    void OpenCycle(int row);
    void ImportFolder();
    void ImportFinished(const book::ImportSummary& summary);
    void WriteCompareReport();
    void RecordSwap();
    std::optional<book::Cycle> CompareCycle(const QComboBox* box) const;

    book::Store& store;
    CardIndexHooks hooks;
    Chosen chosen;
    std::vector<book::Cycle> cycles;  // the chosen pack's, earliest first
    QString reportFolder;

    QLabel* bookProblem;
    QLineEdit* search;
    QTableView* packTable;
    PackModel* packs;
    QLabel* moreNote;
    QPushButton* newButton;
    QPushButton* editButton;
    QPushButton* deleteButton;
    QPushButton* importButton;
    QProgressBar* importProgress;
    QPushButton* importCancel;
    QWidget* importRow;
    QTabWidget* tabs;
    QTableView* cycleTable;
    CycleModel* cycleRows;
    QPushButton* moveButton;
    QComboBox* beforeBox;
    QComboBox* afterBox;
    QLabel* compareNote;
    PairBars* capacityBars;
    PairBars* resistanceBars;
    QLabel* compareSwaps;
    QPushButton* reportButton;
    QLabel* donorNote;
    QTableWidget* proposals;
    QPushButton* swappedButton;
    QListWidget* packSwaps;
    QFileDialog* folderDialog;
    std::vector<book::Proposal> shownProposals;
    std::unique_ptr<book::FolderImport> import;
};
