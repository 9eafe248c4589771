/*
 * Builds the card index window over a book Store: a searchable pack list on top, and tabs below
 * for the chosen pack's cycles, a before-and-after comparison, donor pairs, and the bench board.
 * Control starts at the pack table. FillPacks reloads PackModel, PackRowChosen stores the choice
 * in `chosen`, FillCycles reads `cycles` and fills CycleModel, and ShowCurrentTab refills only the
 * visible comparison or donor tab. UpdateButtons and the tab fillers read `chosen`, `cycles` and
 * `shownProposals`. Pack edits, cycle moves and imports end in Refresh, which runs the chain
 * again.
 */
#include "book/card_index.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "book/bench_board.h"
#include "book/compare_report.h"
#include "book/folder_import.h"
#include "book/pack_dialog.h"
#include "book/pair_bars.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/message_box.h"
#include "report/report_table.h"

namespace {

// The two "after" colours go to PairBars; MissingInk marks the journal cell of a cycle whose file
// is gone.
const QColor AfterCapacity(255, 128, 0);
const QColor AfterResistance(70, 110, 170);
const QColor MissingInk(160, 0, 0);

QString KindWord(book::Kind kind) {
    return kind == book::Kind::Charge ? "заряд" : "разряд";
}

// Day-first and without seconds, unlike the command-line tool's form; an invalid time shows
// report::NotKnown.
QString When(const QDateTime& time) {
    return time.isValid() ? time.toString("dd.MM.yyyy HH:mm") : report::NotKnown;
}

// Reads as "dd.MM.yyyy HH:mm, разряд, GS450h". The model part is left out when it is empty.
QString CycleText(const book::Cycle& c) {
    return When(c.started) + ", " + KindWord(c.kind) + (c.model.isEmpty() ? "" : ", " + c.model);
}

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Sets the object name and returns the same widget, so creation, naming and assignment fit in one
// expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// The table is read-only, selects whole rows, and has no row numbers.
QTableView* Table(QWidget* parent, const char* name) {
    auto* table = Named(new QTableView(parent), name);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setHighlightSections(false);
    table->setWordWrap(false);
    return table;
}

// Columns as wide as a sample of their texts and their titles: measured in the font
// they are shown in, never over every row.
void SizeColumns(QTableView* table, const QStringList& samples) {
    // Row height is the font height plus 6. A column is as wide as the larger of its sample and
    // its title plus 8, then 16 more. For a 100 px sample and a 60 px title that is max(100, 68) +
    // 16 = 116.
    const QFontMetrics cells = table->fontMetrics();
    const QFontMetrics titles = table->horizontalHeader()->fontMetrics();
    table->verticalHeader()->setDefaultSectionSize(cells.height() + 6);
    for (int column = 0; column < samples.size(); ++column) {
        QString title = table->model()->headerData(column, Qt::Horizontal).toString();
        int width =
            std::max(cells.horizontalAdvance(samples[column]), titles.horizontalAdvance(title) + 8);
        table->setColumnWidth(column, width + 16);
    }
}

// Each list gives one sample per column. CycleSamples has five, so the sixth column (the journal)
// is left to stretchLastSection.
const QStringList PackSamples{
    "Без пакета", "JTDKB20U000000000", "Константинопольский", "Toyota Prius 2010", "Донор",
    "Циклов"};
const QStringList CycleSamples{"00.00.0000 00:00", "разряд", "GS450h", "00000", "10, 11, 12, 13"};

// The pack a cycle goes to: one of the book's packs, or none.
struct Target {
    std::optional<qint64> pack;
};

// The list is refilled on every keystroke from FindPacks, capped at ListedPacks. The "Без пакета"
// item appears only while the search is empty and carries no id. The first row is made current
// after each fill. Cancelling, or having no current item, gives nullopt.
std::optional<Target> AskTarget(QWidget* parent, book::Store& store, int cycleCount) {
    QDialog dialog(parent);
    dialog.setObjectName("MoveDialog");
    dialog.setWindowTitle("Перенести в пакет");
    dialog.setFont(parent->font());
    auto* question =
        new QLabel(QString("Циклов: %1. Перенести их в пакет:").arg(cycleCount), &dialog);
    auto* find = Named(new QLineEdit(&dialog), "MoveSearch");
    find->setPlaceholderText("Поиск по метке, VIN, клиенту, автомобилю");
    auto* list = Named(new QListWidget(&dialog), "MovePacks");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText("Перенести");
    buttons->button(QDialogButtonBox::Cancel)->setText("Отмена");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(question);
    layout->addWidget(find);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // Sized in character units, so the dialog follows its font: 60 average characters wide and 24
    // lines tall.
    dialog.resize(dialog.fontMetrics().averageCharWidth() * 60, dialog.fontMetrics().height() * 24);

    auto fill = [&] {
        list->clear();
        if (find->text().trimmed().isEmpty())
            list->addItem("Без пакета");
        for (const book::Pack& p : store.FindPacks(find->text(), CardIndex::ListedPacks)) {
            QStringList about;
            for (const QString& s : {p.customer, p.car})
                if (!s.isEmpty())
                    about << s;
            auto* item = new QListWidgetItem(
                p.label + (about.isEmpty() ? "" : " — " + about.join(", ")), list);
            item->setData(Qt::UserRole, p.id);
        }
        list->setCurrentRow(0);
    };
    fill();
    QObject::connect(find, &QLineEdit::textChanged, &dialog, fill);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    QVariant id = list->currentItem()->data(Qt::UserRole);
    // The "Без пакета" item has no UserRole data, so it gives a Target with no pack.
    return Target{id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt};
}

// The two cycles compared first: the pack's first and last discharge, else its first and
// last cycle.
std::pair<int, int> DefaultPair(const std::vector<book::Cycle>& cycles) {
    // Only finished discharges count. With kinds C, D, D (unfinished), D the indexes are {1, 3},
    // so the pair is (1, 3). With fewer than two, the first and last cycle of any kind are used.
    // The result indexes `cycles` as given.
    std::vector<int> discharges;
    for (int i = 0; i < static_cast<int>(cycles.size()); ++i) {
        if (cycles[i].kind == book::Kind::Discharge && cycles[i].ended.isValid())
            discharges.push_back(i);
    }
    if (discharges.size() >= 2)
        return {discharges.front(), discharges.back()};
    return {0, static_cast<int>(cycles.size()) - 1};
}

}  // namespace

// The packs found, latest first, after a row for the cycles with no pack when nothing is
// searched for.
class CardIndex::PackModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // With `withUnassigned`, row 0 is the "Без пакета" row and every pack moves down by one row.
    void Reset(std::vector<book::Pack> list, bool withUnassigned) {
        beginResetModel();
        packs = std::move(list);
        unassigned = withUnassigned;
        endResetModel();
    }
    // None for the row of the cycles with no pack.
    const book::Pack* PackAt(int row) const {
        // With the unassigned row present, row 0 gives i = -1, so nullptr, and row 3 gives
        // packs[2].
        int i = row - (unassigned ? 1 : 0);
        return i >= 0 && i < static_cast<int>(packs.size()) ? &packs[i] : nullptr;
    }
    // The row of the pack, or of the cycles with no pack; -1 when not listed.
    int RowOf(std::optional<qint64> id) const {
        // No id finds row 0 only when the unassigned row is shown.
        if (!id)
            return unassigned ? 0 : -1;
        auto it = std::find_if(packs.begin(), packs.end(),
                               [&](const book::Pack& p) { return p.id == *id; });
        return it == packs.end() ? -1 : static_cast<int>(it - packs.begin()) + (unassigned ? 1 : 0);
    }
    // The first real pack's row. With no packs it is the unassigned row, or -1 when that row is
    // absent too.
    int FirstPackRow() const { return packs.empty() ? (unassigned ? 0 : -1) : unassigned ? 1 : 0; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(packs.size()) + (unassigned ? 1 : 0);
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 6; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList titles{"Метка", "VIN", "Клиент", "Автомобиль", "Донор", "Циклов"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return titles.value(section);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const book::Pack* p = PackAt(index.row());
        // Only the cycle-count column is right-aligned. This is checked before the unassigned-row
        // test, so that row gets the same alignment.
        if (role == Qt::TextAlignmentRole && index.column() == 5)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        // Set apart from the packs by its colour: a font of its own would not follow the
        // window's.
        if (role == Qt::ForegroundRole && !p)
            return QColor(90, 90, 90);
        if (role != Qt::DisplayRole)
            return {};
        // The unassigned row shows text only in the label column.
        if (!p)
            return index.column() == 0 ? QString("Без пакета") : QString();
        switch (index.column()) {
            case 0:
                return p->label;
            case 1:
                return p->vin;
            case 2:
                return p->customer;
            case 3:
                return p->car;
            case 4:
                return p->donor ? QString("да") : QString();
            default:
                return QString::number(p->cycles);
        }
    }

  private:
    std::vector<book::Pack> packs;
    bool unassigned = false;
};

// The chosen pack's cycles, latest first. The pairs to replace are read from the book
// only for the rows shown, so a long list of cycles with no pack opens at once.
class CardIndex::CycleModel : public QAbstractTableModel {
  public:
    CycleModel(book::Store& store, QObject* parent) : QAbstractTableModel(parent), store(store) {}

    // Clears the cache of pairs to replace, leaving one empty slot per cycle.
    void Reset(std::vector<book::Cycle> list) {
        beginResetModel();
        cycles = std::move(list);
        replace.assign(cycles.size(), std::nullopt);
        endResetModel();
    }
    // Does no bounds check; callers pass rows taken from the view.
    const book::Cycle& At(int row) const { return cycles[row]; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(cycles.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 6; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList titles{"Начало", "Вид",           "Модель",
                                        "Q, мАч", "Заменить пары", "Журнал"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return titles.value(section);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The tooltip gives the full native path, while the journal column shows only the file
        // name.
        const book::Cycle& c = cycles[index.row()];
        switch (role) {
            case Qt::DisplayRole:
                return Text(index.row(), index.column());
            case Qt::ToolTipRole:
                return Native(c.logPath);
            case Qt::ForegroundRole:
                return c.missing && index.column() == 5 ? QVariant(MissingInk) : QVariant();
            case Qt::TextAlignmentRole:
                return index.column() == 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                           : QVariant();
            default:
                return {};
        }
    }

  private:
    QString Text(int row, int column) const {
        const book::Cycle& c = cycles[row];
        switch (column) {
            case 0:
                return When(c.started);
            case 1:
                return KindWord(c.kind);
            case 2:
                return c.model;
            case 3:
                return c.qMah ? report::Number(*c.qMah, 0) : QString();
            case 4:
                return ReplaceText(row);
            default:
                return QFileInfo(c.logPath).fileName() + (c.missing ? " (нет файла)" : "");
        }
    }
    // An unfinished cycle shows "идёт" without reading the book. Otherwise the first display reads
    // PairFigures and stores the formatted list, so later repaints of the row make no query.
    QString ReplaceText(int row) const {
        const book::Cycle& c = cycles[row];
        if (!c.ended.isValid())
            return "идёт";
        if (!replace[row]) {
            std::vector<int> pairs;
            for (const book::PairRow& p : store.PairFigures(c.id))
                if (p.replace)
                    pairs.push_back(p.pair);
            replace[row] = report::PairList(pairs);
        }
        return *replace[row];
    }

    book::Store& store;
    std::vector<book::Cycle> cycles;
    // Runs parallel to `cycles` and is filled from the const data() path, hence mutable.
    mutable std::vector<std::optional<QString>> replace;
};

// hooks.bookPath falls back to the store's path; it is the path handed to BenchBoard and
// FolderImport. SizeTables needs the pack, cycle and proposal tables, so it runs only after every
// Build call.
CardIndex::CardIndex(book::Store& store, CardIndexHooks hooks, QWidget* parent)
    : QDialog(parent), store(store), hooks(std::move(hooks)) {
    setObjectName("CardIndex");
    setWindowTitle("Картотека");
    setModal(false);
    if (this->hooks.bookPath.isEmpty())
        this->hooks.bookPath = store.path();
    // One folder dialog serves both folder import and the report folder; its title is set before
    // each use.
    folderDialog = Named(new QFileDialog(this), "FolderDialog");
    folderDialog->setFileMode(QFileDialog::Directory);
    folderDialog->setOption(QFileDialog::ShowDirsOnly);
    folderDialog->setOption(QFileDialog::DontUseNativeDialog);

    bookProblem = Named(new QLabel(this), "BookProblem");
    bookProblem->setStyleSheet("color: rgb(160, 0, 0)");
    bookProblem->setWordWrap(true);
    QWidget* packPage = BuildPacks();
    tabs = Named(new QTabWidget(this), "CardTabs");
    tabs->addTab(BuildCycles(), "Циклы");
    tabs->addTab(BuildCompare(), "До и после");
    tabs->addTab(BuildDonors(), "Замена модулей");
    tabs->addTab(Named(new BenchBoard(this->hooks.bookPath, this->hooks.password,
                                      store.engine() == book::Engine::Postgres, this),
                       "BenchBoard"),
                 "Стенды");
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(packPage);
    split->addWidget(tabs);
    split->setChildrenCollapsible(false);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText("Закрыть");
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bookProblem);
    layout->addWidget(split, 1);
    layout->addWidget(close);
    resize(1000, 650);
    split->setSizes({240, 360});
    SizeTables();
    // FillCompare and FillDonors run only for the visible tab, so switching tabs has to fill the
    // tab that appears.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { ShowCurrentTab(); });
}

CardIndex::~CardIndex() = default;

// Column widths are measured in font pixels, so a new font needs them measured again.
void CardIndex::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        SizeTables();
    QDialog::changeEvent(event);
}

void CardIndex::SizeTables() {
    SizeColumns(packTable, PackSamples);
    SizeColumns(cycleTable, CycleSamples);
    proposals->verticalHeader()->setDefaultSectionSize(proposals->fontMetrics().height() + 6);
}

QWidget* CardIndex::BuildPacks() {
    auto* page = new QWidget(this);
    search = Named(new QLineEdit(page), "PackSearch");
    search->setPlaceholderText("метка, VIN, клиент, автомобиль");
    search->setClearButtonEnabled(true);
    packs = new PackModel(this);
    packTable = Table(page, "PackTable");
    packTable->setModel(packs);
    packTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // The customer takes what the other columns leave.
    packTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    moreNote = Named(
        new QLabel(QString("Показаны последние %1 пакетов: уточните поиск").arg(ListedPacks), page),
        "MoreNote");
    moreNote->hide();
    newButton = Named(new QPushButton("Новый…", page), "NewPack");
    editButton = Named(new QPushButton("Изменить…", page), "EditPack");
    deleteButton = Named(new QPushButton("Удалить", page), "DeletePack");
    importButton = Named(new QPushButton("Импорт папки…", page), "ImportFolder");
    importProgress = Named(new QProgressBar(page), "ImportProgress");
    importProgress->setFormat("%v из %m");
    importCancel = Named(new QPushButton("Отмена", page), "ImportCancel");
    importRow = new QWidget(page);
    auto* importLine = new QHBoxLayout(importRow);
    importLine->setContentsMargins(0, 0, 0, 0);
    importLine->addWidget(new QLabel("Импорт:", importRow));
    importLine->addWidget(importProgress, 1);
    importLine->addWidget(importCancel);
    importRow->hide();

    auto* searchLine = new QHBoxLayout;
    searchLine->addWidget(new QLabel("Поиск:", page));
    searchLine->addWidget(search, 1);
    searchLine->addSpacing(12);
    for (QPushButton* b : {newButton, editButton, deleteButton, importButton})
        searchLine->addWidget(b);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(searchLine);
    layout->addWidget(packTable, 1);
    layout->addWidget(moreNote);
    layout->addWidget(importRow);

    // Every keystroke reloads the pack list from the book.
    connect(search, &QLineEdit::textChanged, this, [this] { FillPacks(); });
    // The current row, not the selection, decides the chosen pack.
    connect(packTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { PackRowChosen(); });
    connect(packTable, &QTableView::doubleClicked, this, [this] { EditPack(); });
    connect(newButton, &QPushButton::clicked, this, [this] { NewPack(); });
    connect(editButton, &QPushButton::clicked, this, [this] { EditPack(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { DeletePack(); });
    connect(importButton, &QPushButton::clicked, this, [this] { ImportFolder(); });
    // Cancel is asked for once and the button then disables itself; the progress row hides only in
    // ImportFinished.
    connect(importCancel, &QPushButton::clicked, this, [this] {
        if (import)
            import->Cancel();
        importCancel->setEnabled(false);
    });
    return page;
}

QWidget* CardIndex::BuildCycles() {
    auto* page = new QWidget(this);
    cycleRows = new CycleModel(store, this);
    cycleTable = Table(page, "CycleTable");
    cycleTable->setModel(cycleRows);
    // Several cycles can be selected, so they can be moved in one go.
    cycleTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cycleTable->horizontalHeader()->setStretchLastSection(true);
    moveButton = Named(new QPushButton("Перенести в пакет…", page), "MoveCycles");
    auto* hint = new QLabel("Двойной щелчок открывает журнал на странице «История»", page);
    hint->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(hint, 1);
    buttons->addWidget(moveButton);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cycleTable, 1);
    layout->addLayout(buttons);

    connect(cycleTable, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenCycle(index.row()); });
    connect(cycleTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateButtons(); });
    connect(moveButton, &QPushButton::clicked, this, [this] { MoveCycles(); });
    return page;
}

QWidget* CardIndex::BuildCompare() {
    auto* page = new QWidget(this);
    beforeBox = Named(new QComboBox(page), "BeforeCycle");
    afterBox = Named(new QComboBox(page), "AfterCycle");
    for (QComboBox* box : {beforeBox, afterBox})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    compareNote = Named(new QLabel(page), "CompareNote");
    compareNote->setWordWrap(true);
    capacityBars = Named(new PairBars("Ёмкость, мАч", AfterCapacity, page), "CapacityBars");
    resistanceBars =
        Named(new PairBars("Сопротивление, мОм", AfterResistance, page), "ResistanceBars");
    compareSwaps = Named(new QLabel(page), "CompareSwaps");
    compareSwaps->setWordWrap(true);
    reportButton = Named(new QPushButton("Отчёт до и после…", page), "CompareReport");

    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel("До:", page));
    choice->addWidget(beforeBox);
    choice->addSpacing(12);
    choice->addWidget(new QLabel("После:", page));
    choice->addWidget(afterBox);
    choice->addStretch(1);
    choice->addWidget(reportButton);
    auto* bars = new QHBoxLayout;
    bars->addWidget(capacityBars, 1);
    bars->addWidget(resistanceBars, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(choice);
    layout->addWidget(compareNote);
    layout->addLayout(bars, 1);
    layout->addWidget(compareSwaps);

    for (QComboBox* box : {beforeBox, afterBox}) {
        // Either box redraws the comparison. FillCompare blocks these signals while it fills the
        // boxes.
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ShowComparison(); });
    }
    connect(reportButton, &QPushButton::clicked, this, [this] { WriteCompareReport(); });
    return page;
}

QWidget* CardIndex::BuildDonors() {
    auto* page = new QWidget(this);
    donorNote = Named(new QLabel(page), "DonorNote");
    donorNote->setWordWrap(true);
    proposals = Named(new QTableWidget(0, 5, page), "Proposals");
    proposals->setHorizontalHeaderLabels(
        {"Пара", "Донор", "Пара донора", "Ёмкость, мАч", "R, мОм"});
    proposals->setSelectionBehavior(QAbstractItemView::SelectRows);
    proposals->setSelectionMode(QAbstractItemView::SingleSelection);
    proposals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    proposals->verticalHeader()->hide();
    proposals->horizontalHeader()->setHighlightSections(false);
    proposals->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    proposals->horizontalHeader()->setStretchLastSection(true);
    swappedButton = Named(new QPushButton("Заменено", page), "Swapped");
    swappedButton->setToolTip("Записать замену: пара донора уходит из запаса");
    packSwaps = Named(new QListWidget(page), "PackSwaps");

    auto* done = new QVBoxLayout;
    done->addWidget(swappedButton, 0, Qt::AlignLeft);
    done->addSpacing(8);
    done->addWidget(new QLabel("Замены модулей в пакете:", page));
    done->addWidget(packSwaps, 1);
    auto* columns = new QHBoxLayout;
    columns->addWidget(proposals, 3);
    columns->addLayout(done, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(donorNote);
    layout->addLayout(columns, 1);

    connect(proposals, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(swappedButton, &QPushButton::clicked, this, [this] { RecordSwap(); });
    return page;
}

// Refreshes on every show, so reopening the window reflects the book as it is now.
void CardIndex::showEvent(QShowEvent* event) {
    Refresh();
    QDialog::showEvent(event);
}

// An import object can outlive its run; Running() tells whether it is still working.
bool CardIndex::Importing() const {
    return import && import->Running();
}

void CardIndex::Refresh() {
    ShowBookState();
    FillPacks();
}

// The problem line shows the store's message and is hidden when that message is empty. Search is
// disabled while the store is unusable.
void CardIndex::ShowBookState() {
    bookProblem->setText(store.message());
    bookProblem->setVisible(!store.message().isEmpty());
    search->setEnabled(store.usable());
    UpdateButtons();
}

// Every button that writes needs a writable store. "Заменено" also needs a current proposal row
// that has a donor. The report button only needs a pack with at least two cycles, so reports can
// be written from a read-only book.
void CardIndex::UpdateButtons() {
    const bool writable = store.writable();
    newButton->setEnabled(writable);
    editButton->setEnabled(writable && chosen.pack);
    deleteButton->setEnabled(writable && chosen.pack);
    importButton->setEnabled(writable && !Importing());
    moveButton->setEnabled(writable && cycleTable->selectionModel()->hasSelection());
    int row = proposals->currentRow();
    swappedButton->setEnabled(writable && row >= 0 &&
                              row < static_cast<int>(shownProposals.size()) &&
                              shownProposals[row].donor);
    reportButton->setEnabled(chosen.pack && cycles.size() >= 2);
}

// Asks for one pack more than ListedPacks, to learn whether there are more without counting them
// all. The extra pack is dropped and the "more" note is shown.
void CardIndex::FillPacks() {
    std::vector<book::Pack> found = store.usable()
                                        ? store.FindPacks(search->text(), ListedPacks + 1)
                                        : std::vector<book::Pack>();
    const bool more = found.size() > static_cast<size_t>(ListedPacks);
    if (more)
        found.resize(ListedPacks);
    moreNote->setVisible(more);
    {
        // Selection signals stay blocked during the reset and the re-selection, so PackRowChosen
        // runs once, at the end, even if the row did not change.
        QSignalBlocker quiet(packTable->selectionModel());
        packs->Reset(std::move(found), store.usable() && search->text().trimmed().isEmpty());
        // The earlier choice, including the "Без пакета" row, is kept if it is still listed.
        // Otherwise the first pack row is chosen, or nothing when the table is empty.
        int row = chosen.any
                      ? packs->RowOf(chosen.pack ? std::optional(chosen.pack->id) : std::nullopt)
                      : -1;
        if (row < 0)
            row = packs->FirstPackRow();
        if (row >= 0) {
            packTable->setCurrentIndex(packs->index(row, 0));
            packTable->scrollTo(packs->index(row, 0));
        }
    }
    PackRowChosen();
}

// When the pack is not in the filtered list, the search is cleared with its signal blocked, so
// FillPacks runs once here. Setting the current row then runs PackRowChosen through
// currentRowChanged.
void CardIndex::ChoosePack(std::optional<qint64> packId) {
    if (packs->RowOf(packId) < 0 && !search->text().isEmpty()) {
        QSignalBlocker quiet(search);
        search->clear();
        FillPacks();
    }
    int row = packs->RowOf(packId);
    if (row >= 0)
        packTable->setCurrentIndex(packs->index(row, 0));
}

// `any` is true for any row, including "Без пакета"; `pack` is set only for a real pack. The pack
// is a copy, so it changes only when the list is reloaded.
void CardIndex::PackRowChosen() {
    const int row = packTable->currentIndex().row();
    chosen = {};
    if (row >= 0) {
        chosen.any = true;
        if (const book::Pack* p = packs->PackAt(row))
            chosen.pack = *p;
    }
    FillCycles();
    ShowCurrentTab();
}

// Logs are checked only for a real pack and a writable store, so the list of cycles without a pack
// is never checked here. `cycles` keeps the store's order and the model gets a reversed copy:
// table row r is cycles[size - 1 - r]. The comparison boxes index `cycles`, not table rows.
void CardIndex::FillCycles() {
    cycles.clear();
    if (chosen.any) {
        std::optional<qint64> id =
            chosen.pack ? std::optional<qint64>(chosen.pack->id) : std::nullopt;
        if (id && store.writable())
            store.CheckLogs(id);
        cycles = store.Cycles(id);
    }
    cycleRows->Reset(std::vector<book::Cycle>(cycles.rbegin(), cycles.rend()));
    UpdateButtons();
}

void CardIndex::ShowCurrentTab() {
    // Indexes 1 and 2 follow the addTab order in the constructor: the comparison and the donor
    // tabs.
    if (tabs->currentIndex() == 1)
        FillCompare();
    else if (tabs->currentIndex() == 2)
        FillDonors();
}

void CardIndex::FillCompare() {
    {
        // Blocked so that ShowComparison runs once, after both boxes hold their default cycles.
        QSignalBlocker quietBefore(beforeBox), quietAfter(afterBox);
        beforeBox->clear();
        afterBox->clear();
        if (chosen.pack && cycles.size() >= 2) {
            for (int i = 0; i < static_cast<int>(cycles.size()); ++i) {
                // The item data is the index into `cycles` that CompareCycle reads back.
                beforeBox->addItem(CycleText(cycles[i]), i);
                afterBox->addItem(CycleText(cycles[i]), i);
            }
            auto [before, after] = DefaultPair(cycles);
            beforeBox->setCurrentIndex(before);
            afterBox->setCurrentIndex(after);
        }
    }
    for (QComboBox* box : {beforeBox, afterBox})
        box->setEnabled(beforeBox->count() > 0);
    ShowComparison();
}

// Gives nullopt for an empty box, whose data is invalid so `ok` stays false, and for an index
// outside `cycles`.
std::optional<book::Cycle> CardIndex::CompareCycle(const QComboBox* box) const {
    bool ok = false;
    int i = box->currentData().toInt(&ok);
    if (!ok || i < 0 || i >= static_cast<int>(cycles.size()))
        return std::nullopt;
    return cycles[i];
}

void CardIndex::ShowComparison() {
    std::optional<book::Cycle> before = CompareCycle(beforeBox), after = CompareCycle(afterBox);
    // The note tells "no pack chosen" apart from "fewer than two cycles"; both bar charts are
    // emptied.
    if (!chosen.pack || !before || !after) {
        compareNote->setText(!chosen.pack ? "Выберите пакет: сравниваются два цикла одного пакета"
                                          : "Для сравнения нужны два цикла пакета");
        compareNote->show();
        capacityBars->SetValues({});
        resistanceBars->SetValues({});
        compareSwaps->clear();
        UpdateButtons();
        return;
    }
    // When the same cycle is picked twice, the comparison is still drawn, with a note.
    compareNote->setText(before->id == after->id ? "Выбран один и тот же цикл" : QString());
    compareNote->setVisible(before->id == after->id);
    book::Comparison c = book::Compare(store, *chosen.pack, *before, *after);
    // The bars cover the larger pair count of the two cycles.
    const int pairs = std::max(before->pairs, after->pairs);
    capacityBars->SetTitle("Ёмкость до " + report::Short(after->residualVoltage) + " В, мАч");
    capacityBars->SetValues(book::CapacityValues(c.beforePairs, c.afterPairs, pairs));
    resistanceBars->SetValues(book::ResistanceValues(c.beforePairs, c.afterPairs, pairs));
    QStringList swaps;
    for (const book::Swap& s : c.swaps)
        swaps << book::SwapText(s);
    compareSwaps->setText("Замены между циклами: " +
                          (swaps.isEmpty() ? QString("нет") : swaps.join("; ")));
    UpdateButtons();
}

// The table, the swap list and shownProposals are cleared first, so a proposal from the previous
// pack can never be recorded. The pack's swaps are listed even when there is no finished
// discharge.
void CardIndex::FillDonors() {
    proposals->setRowCount(0);
    packSwaps->clear();
    shownProposals.clear();
    if (!chosen.pack) {
        donorNote->setText("Выберите пакет: пары на замену подбираются для пакета");
        UpdateButtons();
        return;
    }
    for (const book::Swap& s : store.Swaps(chosen.pack->id))
        packSwaps->addItem(book::SwapText(s));
    if (packSwaps->count() == 0)
        packSwaps->addItem("нет");
    QString note =
        chosen.pack->donor ? "Пакет — донор: его пары предлагаются другим пакетам. " : QString();
    std::optional<book::Cycle> last = store.LastDischarge(chosen.pack->id);
    if (!last) {
        donorNote->setText(note + "У пакета нет законченного разряда: заменять нечего.");
        UpdateButtons();
        return;
    }
    shownProposals = book::ProposeDonors(store, chosen.pack->id);
    std::vector<int> weak;
    // The pairs to replace are the pairs of every proposal, with a donor or without one.
    for (const book::Proposal& p : shownProposals)
        weak.push_back(p.pair);
    note += "По разряду " + When(last->started) + " заменить пары: " + report::PairList(weak) + ".";
    if (!weak.empty()) {
        // A default MatchRule gives the figures shown in the note: for instance, a
        // capacityTolerance of 0.1 reads as "±10 %".
        const book::MatchRule rule;
        note += " Пара донора подходит, если её ёмкость в пределах ±" +
                report::Short(rule.capacityTolerance * 100) + " % медианы пар «норма», а " +
                "сопротивление не выше " + report::Short(rule.resistanceFactor) +
                " их медианы; ближайшая по ёмкости — первой.";
    }
    donorNote->setText(note);
    proposals->setRowCount(static_cast<int>(shownProposals.size()));
    for (int row = 0; row < static_cast<int>(shownProposals.size()); ++row) {
        const book::Proposal& p = shownProposals[row];
        // A row without a donor keeps "нет" and empty cells.
        QStringList cells{QString::number(p.pair), "нет", "", "", ""};
        if (p.donor) {
            cells = {
                QString::number(p.pair), p.donor->label, QString::number(p.donor->pair),
                report::Number(p.donor->capacity, 0),
                p.donor->resistance ? report::Number(*p.donor->resistance, 1) : report::NotKnown};
        }
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Every column except the donor label is right-aligned.
            if (column != 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            proposals->setItem(row, column, item);
        }
    }
    // The first proposal with a donor is selected, so "Заменено" is ready to use.
    auto first = std::find_if(shownProposals.begin(), shownProposals.end(),
                              [](const book::Proposal& p) { return p.donor.has_value(); });
    if (first != shownProposals.end())
        proposals->selectRow(static_cast<int>(first - shownProposals.begin()));
    UpdateButtons();
}

void CardIndex::NewPack() {
    // `chosen` is set before Refresh, so FillPacks selects the new pack. The search is cleared
    // with its signal blocked, so the list reloads once.
    std::optional<book::Pack> made = EditPackDialog(this, store, book::Pack{});
    if (!made)
        return;
    chosen = {true, made};
    QSignalBlocker quiet(search);
    search->clear();
    Refresh();
}

void CardIndex::EditPack() {
    // Double-click reaches this regardless of the button state, hence the guard.
    if (!chosen.pack || !store.writable())
        return;
    std::optional<book::Pack> saved = EditPackDialog(this, store, *chosen.pack);
    if (saved)
        Refresh();
}

// The question mentions the pack's cycles only when it has some. After deletion `chosen` is
// cleared, so FillPacks falls back to the first pack row.
void CardIndex::DeletePack() {
    if (!chosen.pack)
        return;
    const book::Pack pack = *chosen.pack;
    QString question = "Удалить пакет «" + pack.label + "» из книги?\n";
    if (pack.cycles > 0)
        question += QString("Его циклы (%1) останутся в книге без пакета.\n").arg(pack.cycles);
    question += "Журналы циклов на диске не удаляются.";
    if (!AskYesNo(this, question))
        return;
    if (book::Failure f = store.DeletePack(pack.id)) {
        ShowMessage(this, "Пакет не удалён. " + f.message);
        return;
    }
    chosen = {};
    Refresh();
}

void CardIndex::MoveCycles() {
    // The ids are collected before the dialog opens. The loop stops at the first failure, and
    // cycles already moved stay moved. Refresh runs in every case.
    std::vector<qint64> ids;
    for (const QModelIndex& index : cycleTable->selectionModel()->selectedRows())
        ids.push_back(cycleRows->At(index.row()).id);
    if (ids.empty())
        return;
    std::optional<Target> target = AskTarget(this, store, static_cast<int>(ids.size()));
    if (!target)
        return;
    for (qint64 id : ids) {
        if (book::Failure f = store.AssignCycle(id, target->pack)) {
            ShowMessage(this, "Цикл не перенесён. " + f.message);
            break;
        }
    }
    Refresh();
}

// When the file is missing, FillCycles rereads the rows, checking the logs for a real pack on a
// writable store. An unset openLog hook does nothing.
void CardIndex::OpenCycle(int row) {
    if (row < 0 || row >= cycleRows->rowCount({}))
        return;
    const QString path = cycleRows->At(row).logPath;
    if (!QFileInfo::exists(path)) {
        ShowMessage(this, "Журнала цикла нет на месте: " + Native(path) +
                              "\nЦикл остаётся в книге; верните файл, чтобы открыть его.");
        FillCycles();
        return;
    }
    if (hooks.openLog)
        hooks.openLog(path);
}

// The import goes to the chosen pack, or to no pack for the "Без пакета" row or when nothing is
// chosen. A folder without logs stops before the progress row appears, and the progress range is
// the number of logs.
void CardIndex::ImportFolder() {
    if (Importing())
        return;
    const std::optional<qint64> packId =
        chosen.pack ? std::optional<qint64>(chosen.pack->id) : std::nullopt;
    folderDialog->setWindowTitle(chosen.pack
                                     ? "Папка журналов для пакета «" + chosen.pack->label + "»"
                                     : QString("Папка журналов (циклы без пакета)"));
    const QString folder = AskExistingFile(folderDialog, MadeFolder(hooks.logFolder));
    if (folder.isEmpty())
        return;
    const QStringList logs = book::LogsIn(folder);
    if (logs.isEmpty()) {
        ShowMessage(this, "В папке " + Native(folder) + " нет журналов циклов (*.log)");
        return;
    }
    importProgress->setRange(0, static_cast<int>(logs.size()));
    importProgress->setValue(0);
    importCancel->setEnabled(true);
    importRow->show();
    import.reset();
    import = std::make_unique<book::FolderImport>(
        hooks.bookPath, logs, hooks.thresholds, packId, this,
        book::FolderImport::Reports{
            [this](int done, int) { importProgress->setValue(done);
}
, [this](const book::ImportSummary& summary) { ImportFinished(summary); }
});
// Called after the import object is set, so the import button follows Importing().
UpdateButtons();
}

// Refresh shows the new cycles and re-enables the import button; the summary message comes after.
void CardIndex::ImportFinished(const book::ImportSummary& summary) {
    importRow->hide();
    Refresh();
    ShowMessage(this, book::SummaryText(summary));
}

// The start folder is the last report folder if it is still a folder, else the folder of the
// "after" cycle's log, else Documents. Existing files are looked up with csv on, and overwriting
// needs a yes. The write then runs with csv and force both on.
void CardIndex::WriteCompareReport() {
    std::optional<book::Cycle> before = CompareCycle(beforeBox), after = CompareCycle(afterBox);
    if (!chosen.pack || !before || !after)
        return;
    QString start = reportFolder;
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        QFileInfo log(after->logPath);
        start = log.dir().exists() ? log.absolutePath() : DocumentsFolder();
    }
    folderDialog->setWindowTitle("Папка для отчёта до и после");
    const QString folder = AskExistingFile(folderDialog, start);
    if (folder.isEmpty())
        return;
    // Remembered even when the user later declines to overwrite or the write fails.
    reportFolder = folder;
    const book::Comparison c = book::Compare(store, *chosen.pack, *before, *after);
    QStringList existing;
    for (const QString& path : book::ComparisonPaths(c, folder, true)) {
        if (QFileInfo::exists(path))
            existing << Native(path);
    }
    if (!existing.isEmpty() &&
        !AskYesNo(this, "Такие файлы уже есть:\n" + existing.join('\n') + "\nЗаписать поверх?"))
        return;
    book::CompareResult result = book::WriteComparison(c, folder, true, true, hooks.diskRoom);
    if (!result.error.isEmpty()) {
        ShowMessage(this, "Отчёт не записан. " + result.error);
        return;
    }
    QStringList shown;
    for (const QString& path : result.written)
        shown << Native(path);
    ShowMessage(this, "Отчёт записан:\n" + shown.join('\n'));
}

void CardIndex::RecordSwap() {
    const int row = proposals->currentRow();
    if (!chosen.pack || row < 0 || row >= static_cast<int>(shownProposals.size()) ||
        !shownProposals[row].donor)
        return;
    const book::DonorPair& d = *shownProposals[row].donor;
    // Fields in aggregate order: id 0, pack, pair, donor cycle, donor pack, donor label, donor
    // pair, today's date, empty note.
    book::Swap swap{0,       chosen.pack->id, shownProposals[row].pair, d.cycleId, d.packId,
                    d.label, d.pair,          QDate::currentDate(),     {}};
    if (book::Failure f = store.AddSwap(swap)) {
        QString text = "Замена не записана. " + f.message;
        if (f.cause == book::Failure::Cause::Duplicate)
            text += ".\nСписок предложений обновлён: выберите другую пару.";
        ShowMessage(this, text);
    }
    // Runs after success and after failure alike, so the proposals and the swap list are read anew
    // from the book.
    FillDonors();
}
