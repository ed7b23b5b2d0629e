// The window's controls and menus, placed as designed: every position and
// size is given in twips, 15 to a logical pixel at the design's font size.
#include "ContactCellDelegate.h"
#include "ContactListModel.h"
#include "frmContacts.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <limits>

namespace {
// The desktop font's size the design's proportions are for: Qt's own
// default where no desktop sets one.
constexpr double kDesignDesktopPoints = 9.0;

// How much larger the desktop's font is than the design's (qt6ct, or GNOME's
// or Xfce's through the gtk3 platform theme, say 11 pt): the window's own
// fonts grow by as much, so that its texts keep their proportions to the
// buttons' captions, which are in the desktop's font.
double g_fontScale = 1.0;
// The layout's scale: 1 at the design's 96 dots per inch and desktop font,
// where a twip is a fifteenth of a pixel exactly; larger where the screen's
// fonts are larger (a font DPI of 144, say) and larger again with a larger
// desktop font, so that the whole window grows with its text.
double g_scale = 1.0;

int Twips(int twips)
{
    return int(twips * g_scale / 15.0);
}

void Place(QWidget* widget, int left, int top, int width, int height)
{
    QRect rect(Twips(left), Twips(top), Twips(width), Twips(height));
    // Right to left the window is mirrored, as a layout would mirror it: each
    // control as far from its container's right edge as designed from its left.
    if (widget->isRightToLeft() && widget->parentWidget())
        rect.moveLeft(widget->parentWidget()->width() - rect.x() - rect.width());
    widget->setGeometry(rect);
}

// Trebuchet MS, as designed, where it is installed. Elsewhere the first sans
// face at hand in which every caption fits the room the design gives it:
// wider faces (DejaVu Sans) push the period of "CONTACT NO." under its box.
QString TrebuchetOrFallback()
{
    static const QString chosen = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Trebuchet MS")))
            return QStringLiteral("Trebuchet MS");
        const QStringList candidates{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                                     QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
        for (const QString& family : candidates) {
            if (!QFontDatabase::hasFamily(family))
                continue;
            QFont font(family);
            font.setPointSizeF(8.25 * g_fontScale);
            // The widest caption, and the room before the box drawn over its end.
            if (QFontMetricsF(font).horizontalAdvance(QStringLiteral("CONTACT NO.")) <= Twips(1200 - 120))
                return family;
        }
        return QStringLiteral("sans-serif");
    }();
    return chosen;
}

QFont TrebuchetFont(double points, bool bold = false)
{
    QFont font;
    font.setFamilies({TrebuchetOrFallback(), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points * g_fontScale);
    font.setBold(bold);
    return font;
}

template <typename Widget, typename... Args> Widget* Make(const char* name, QWidget* parent, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A push button whose mnemonic presses it at once. Qt's own buttons show the
// press for a tenth of a second first, and keys typed in that time (the name
// right after Alt+N, say) would go to the control that had the focus before.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Shortcut && isEnabled()) {
            if (focusPolicy() & Qt::TabFocus)
                setFocus(Qt::ShortcutFocusReason);
            click();
            return true;
        }
        return QPushButton::event(event);
    }
};

QPushButton* MakeButton(const char* name, const char* caption, QWidget* parent, int left, int width)
{
    auto* button = Make<CommandButton>(name, parent, QString::fromLatin1(caption));
    Place(button, left, 6120, width, 495);
    // A focused button answers Enter as well as the space bar; there is no
    // default button, so Enter elsewhere presses nothing.
    button->setAutoDefault(true);
    return button;
}
} // namespace

// The icons are compiled into this static library; its resources are only
// linked in when something refers to them.
static void LoadIconResources()
{
    Q_INIT_RESOURCE(morlidan);
}

void frmContacts::BuildControls()
{
    LoadIconResources();
    // One factor for the whole layout, from the fonts' size against the design's.
    const double desktopPoints = QApplication::font().pointSizeF();
    g_fontScale = desktopPoints > 0 ? std::max(1.0, desktopPoints / kDesignDesktopPoints) : 1.0;
    g_scale = g_fontScale;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        g_scale *= std::max(1.0, screen->logicalDotsPerInchY() / 96.0);
    setObjectName(QStringLiteral("frmContacts"));
    setWindowTitle(QStringLiteral("Morlidan"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/morlidan/morlidan-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/morlidan/morlidan-16.png"), QSize(16, 16));
    setWindowIcon(icon);
    // Fixed size: minimize and close in the title bar, no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(Twips(6840), Twips(6915));
    setCentralWidget(client);

    frmSearch = Make<QGroupBox>("frmSearch", client, QStringLiteral("List"));
    frmSearch->setFont(TrebuchetFont(9, true));
    Place(frmSearch, 0, 0, 6855, 4935);

    listahan = Make<QTableView>("listahan", frmSearch);
    listahan->setFont(TrebuchetFont(8.25));
    listahan->setAccessibleName(QStringLiteral("Contacts"));
    Place(listahan, 120, 240, 6615, 4575);

    frmDets = Make<QGroupBox>("frmDets", client, QStringLiteral("Details"));
    frmDets->setFont(TrebuchetFont(9, true));
    Place(frmDets, 0, 4920, 6855, 1095);

    Label1 = Make<QLabel>("Label1", frmDets, QStringLiteral("NAME"));
    // A label's text starts at the side away from its box, which is drawn
    // over the label's other end; a label aligns by its text's direction,
    // so right to left it is told the side outright.
    const Qt::Alignment labelAlignment
        = (frmDets->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop;
    Label1->setFont(TrebuchetFont(8.25));
    Label1->setAlignment(labelAlignment);
    Place(Label1, 120, 360, 1215, 375);
    Label2 = Make<QLabel>("Label2", frmDets, QStringLiteral("CONTACT NO."));
    Label2->setFont(TrebuchetFont(8.25));
    Label2->setAlignment(labelAlignment);
    Place(Label2, 120, 720, 1575, 255);

    txtName = Make<QLineEdit>("txtName", frmDets);
    txtName->setFont(TrebuchetFont(8.25));
    Place(txtName, 1200, 240, 5415, 360);
    txtContactNo = Make<QLineEdit>("txtContactNo", frmDets);
    txtContactNo->setFont(TrebuchetFont(8.25));
    Place(txtContactNo, 1200, 600, 4815, 360);
    for (QLineEdit* box : {txtName, txtContactNo})
        box->setMaxLength(std::numeric_limits<int>::max()); // no length limit of their own
    // Screen readers name the boxes after their labels.
    Label1->setBuddy(txtName);
    Label2->setBuddy(txtContactNo);
    txtName->setAccessibleName(QStringLiteral("NAME"));
    txtContactNo->setAccessibleName(QStringLiteral("CONTACT NO."));

    txtIDNo = Make<QLineEdit>("txtIDNo", frmDets);
    // Never shown: a window of its own (that is never opened), so that screen
    // readers, which list a window's child widgets hidden or not, never meet it.
    txtIDNo->setWindowFlag(Qt::Window);
    Place(txtIDNo, 6360, 720, 375, 375);
    txtIDNo->setFocusPolicy(Qt::NoFocus);
    txtIDNo->hide();

    btnNew = MakeButton("btnNew", "&New", client, 120, 735);
    btnEdit = MakeButton("btnEdit", "&Edit", client, 840, 735);
    btnSave = MakeButton("btnSave", "&Save", client, 1560, 735);
    btnDelete = MakeButton("btnDelete", "&Delete", client, 2280, 735);
    btnClose = MakeButton("btnClose", "Cl&ose", client, 5640, 1095);
    btnCancel = MakeButton("btnCancel", "&Cancel", client, 3000, 735);

    // Tab order by tab index; frames and labels take no focus.
    QWidget* const tabOrder[]
        = {listahan, txtName, txtContactNo, btnNew, btnEdit, btnSave, btnDelete, btnClose, btnCancel};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    m_listModel = new ContactListModel(this);
    m_listModel->setObjectName(QStringLiteral("listahanModel"));
    m_listView = new VisibleContactColumns(m_listModel, this);
}

void frmContacts::BuildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* mnuFile = bar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->menuAction()->setObjectName(QStringLiteral("mnuFileAction"));

    mnuPrint = mnuFile->addAction(QStringLiteral("Print"));
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    mnuPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    QAction* abc = mnuFile->addSeparator();
    abc->setObjectName(QStringLiteral("abc"));
    mnuQuit = mnuFile->addAction(QStringLiteral("Quit"));
    mnuQuit->setObjectName(QStringLiteral("mnuQuit"));
    mnuQuit->setShortcut(QKeySequence(Qt::Key_F4));

    mnuLinis = bar->addAction(QStringLiteral("Clear &Records"));
    mnuLinis->setObjectName(QStringLiteral("mnuLinis"));
    mnuAbout = bar->addAction(QStringLiteral("&About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));

    // The window is fixed: its size is the client area plus the menu bar.
    setFixedSize(Twips(6840), Twips(6915) + bar->sizeHint().height());
}

void frmContacts::SetupList()
{
    listahan->setSelectionMode(QAbstractItemView::SingleSelection);
    listahan->setSelectionBehavior(QAbstractItemView::SelectRows);
    listahan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A list's look and keys: no grid, one line a cell with an ellipsis
    // where it does not fit, and Tab leaves the list.
    listahan->setShowGrid(false);
    listahan->setWordWrap(false);
    listahan->setCornerButtonEnabled(false);
    listahan->setTabKeyNavigation(false);
    listahan->setItemDelegate(new ContactCellDelegate(listahan));
    // The columns IDNo (width 0), Names (4000) and Contact No. (2500): the
    // view shows the two that are seen, and the rows carry the ids.
    listahan->setModel(m_listView);

    // Rows of one height, a line of the list's font and the style's margins
    // round it, as a cell of text asks for, and no row header to show them.
    QHeaderView* rows = listahan->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(0);
    QStyleOptionViewItem cell;
    cell.initFrom(listahan);
    cell.font = listahan->font();
    cell.fontMetrics = QFontMetrics(cell.font);
    cell.features |= QStyleOptionViewItem::HasDisplay;
    cell.text = QStringLiteral("Ag");
    const int lineHeight
        = listahan->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), listahan).height();
    rows->setDefaultSectionSize(std::max(lineHeight, cell.fontMetrics.height()));

    QHeaderView* header = listahan->horizontalHeader();
    header->setObjectName(QStringLiteral("listahanHeader"));
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(0);
    header->resizeSection(0, Twips(4000));
    header->resizeSection(1, Twips(2500));
    // The current cell is a row's name, whichever cell was clicked, so that
    // a screen reader speaks the contact's name first; the focus frame, round
    // the whole row, is painted again with it.
    connect(listahan->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                for (const QModelIndex& row : {previous, current})
                    if (row.isValid())
                        listahan->viewport()->update(listahan->visualRect(row.siblingAtColumn(0))
                                                     | listahan->visualRect(row.siblingAtColumn(1)));
                if (current.isValid() && current.column() != 0)
                    listahan->selectionModel()->setCurrentIndex(current.siblingAtColumn(0),
                                                                QItemSelectionModel::NoUpdate);
            });

    listahan->installEventFilter(this);
    listahan->viewport()->installEventFilter(this);
    txtName->installEventFilter(this);
    txtContactNo->installEventFilter(this);
}
