/*
 * Finds the built-in template for a document type by matching its name against a constant table,
 * and hands a name that is not there to the clinical templates. The table pairs each text with the
 * engine that reads its markup: printer commands in double braces for EscPos, a page of tags for
 * Html. The names in braces are a contract with the code that builds the document models: dotted
 * names such as specimen.accession are flat keys, and bare names inside an each block come from
 * the current row. All of it is constant data over string literals, so there is no set-up order
 * and a returned text stays valid for the life of the program.
 */
#include "printing/default_templates.h"

#include "printing/clinical_templates.h"

#include <array>
#include <utility>

namespace morvanta::inline printing {
namespace {

// Thermal templates: the money lines are laid out for 48 columns.

constexpr std::string_view kReceiptThermal = R"TPL({{@init}}
{{#centre}}
{{#bold}}{{#double}}{{ facility.short_name }}
{{/double}}{{/bold}}
{{ facility.letterhead }}
{{#if facility.nhia_number}}NHIA {{ facility.nhia_number }}
{{/if}}
{{/centre}}
{{@rule}}
{{#centre}}{{#bold}}RECEIPT {{ receipt.number }}
{{/bold}}{{/centre}}
{{#if copy}}
{{#centre}}{{#bold}}COPY
{{/bold}}{{/centre}}
{{/if}}
{{#if receipt.voided}}
{{#centre}}{{#bold}}*** VOID: {{ receipt.void_reason }} ***
{{/bold}}{{/centre}}
{{/if}}
{{#if receipt.provisional}}
Provisional number. This receipt is valid; a
permanent number follows when a block arrives.
{{/if}}
Date   {{ receipt.issued_at | datetime }}
Name   {{ patient.name }}
Hosp   {{ patient.hospital_number }}
Method {{ receipt.method }}
{{#if receipt.reference}}Ref    {{ receipt.reference }}
{{/if}}
{{@rule}}
{{#each items}}
{{ description | left:30 }}{{ amount | naira | right:18 }}
{{else}}
Payment on account
{{/each}}
{{@rule}}
{{#bold}}TOTAL{{ receipt.amount | naira | right:43 }}
{{/bold}}
{{#if receipt.unallocated}}
Credit on account{{ receipt.unallocated | naira | right:31 }}
{{/if}}
Outstanding{{ account.outstanding | naira | right:37 }}
{{@rule}}
Cashier {{ receipt.cashier }}
{{#centre}}
{{ receipt.number | code128 }}
Keep this receipt.
{{ facility.name }}
{{#if facility.motto}}{{ facility.motto }}
{{/if}}
{{/centre}}
{{@feed:3}}
{{@cut}}
)TPL";

// Centring is closed before the patient lines and opened again for the closing sentence, so the
// labels Patient, Hospital and Time start at the left edge with their values in one column. The
// ticket number appears twice from the same key, in double size for people and as a Code 128
// barcode for a scanner, so the two cannot disagree. Position and the number of patients ahead
// each stand in an if of their own, with the line feed inside the block, so that either can be
// left out without the other.
constexpr std::string_view kQueueTicket = R"TPL({{@init}}
{{#centre}}
{{#bold}}{{ facility.short_name }}
{{/bold}}
{{ ticket.department }}
{{@feed:1}}
{{#bold}}{{#double}}{{ ticket.number }}
{{/double}}{{/bold}}
{{@feed:1}}
{{ ticket.number | code128 }}
{{@rule}}
{{/centre}}
Patient  {{ patient.name }}
Hospital {{ patient.hospital_number }}
Time     {{ ticket.entered_at | clock }}
{{#if ticket.position}}Position {{ ticket.position }} in the queue
{{/if}}
{{#if ticket.ahead}}{{ ticket.ahead }} patient(s) ahead of you
{{/if}}
{{#centre}}
Please keep this ticket and wait to be called.
{{/centre}}
{{@feed:3}}
{{@cut}}
)TPL";

// DocumentModels::specimenLabel fills the specimen keys. It sets the tests to an empty string when
// no request on the tube names a test, which is the case the if around the Tests line is for. The
// collection time is filled whenever that builder returns, because it refuses a specimen without
// one. The accession number is printed only as a barcode and has no text line of its own here. Sex
// and age share the line of the hospital number, and the space before the age sits inside the if
// so that it goes with the age.
constexpr std::string_view kSpecimenLabel = R"TPL({{@init}}
{{#bold}}{{ patient.name }}
{{/bold}}
{{ patient.hospital_number }}  {{ patient.sex }}{{#if patient.age}} {{ patient.age }}{{/if}}
{{#if specimen.type}}Specimen {{ specimen.type }}
{{/if}}
{{#if specimen.tests}}Tests    {{ specimen.tests }}
{{/if}}
{{#if specimen.collected_at}}Taken    {{ specimen.collected_at | datetime }}
{{/if}}
{{ specimen.accession | code128:50 }}
{{ facility.short_name }}
{{@feed:1}}
{{@cut}}
)TPL";

// The department is nested inside the if on the visit type, so a visit with a department but no
// type prints neither; with both, the line reads as type, hyphen, department. The identity line
// and the QR code use the same hospital number, so what is read by eye and what is scanned agree.
// Blood group, visit and admission time are each optional, while the name, the hospital number and
// the sex are printed without a condition and must be in the model.
constexpr std::string_view kWristband = R"TPL({{@init}}
{{#bold}}{{ patient.name }}
{{/bold}}
{{ patient.hospital_number }}  {{ patient.sex }}{{#if patient.age}}  {{ patient.age }}{{/if}}
{{#if patient.blood_group}}Blood group {{ patient.blood_group }}
{{/if}}
{{#if visit.type}}{{ visit.type }}{{#if visit.department}} - {{ visit.department }}{{/if}}
{{/if}}
{{#if visit.opened_at}}Admitted {{ visit.opened_at | datetime }}
{{/if}}
{{ patient.hospital_number | qr:4 }}
{{ facility.short_name }}
{{@feed:1}}
{{@cut}}
)TPL";

// The strength follows the drug name inside the bold block and brings its own leading space, so a
// drug without one leaves no gap at the end of the line. The batch number is the one value that is
// both text and barcode; expiry, quantity and supplier are each left out on their own when the
// model has none. The expiry uses the date filter, not datetime as the other labels do for their
// times, so no time of day is asked for.
constexpr std::string_view kBatchLabel = R"TPL({{@init}}
{{#bold}}{{ batch.drug }}{{#if batch.strength}} {{ batch.strength }}{{/if}}
{{/bold}}
Batch  {{ batch.number }}
{{#if batch.expiry}}Expiry {{ batch.expiry | date }}
{{/if}}
{{#if batch.quantity}}Qty    {{ batch.quantity }}
{{/if}}
{{#if batch.supplier}}From   {{ batch.supplier }}
{{/if}}
{{ batch.number | code128:50 }}
{{ facility.short_name }}
{{@feed:1}}
{{@cut}}
)TPL";

// Reads the same test.printer, test.kind, test.device_id and test.at keys as the A4 test page, so
// one set of fields can serve both; a key renamed in one has to be renamed in the other. The rule,
// the centring, the feed, the cut and a barcode are all used on purpose here, since these are the
// commands the receipt and the ticket depend on. The barcode repeats the device identifier printed
// above it, so a scan can be compared with the text.
constexpr std::string_view kTestPageThermal = R"TPL({{@init}}
{{#centre}}
{{#bold}}{{ facility.name }}
{{/bold}}
Printer test page
{{@rule}}
{{/centre}}
Printer {{ test.printer }}
Kind    {{ test.kind }}
Device  {{ test.device_id }}
Time    {{ test.at | datetime }}
{{@rule}}
{{#centre}}
{{ test.device_id | code128 }}
If you can read this, the printer is set up.
{{/centre}}
{{@feed:3}}
{{@cut}}
)TPL";

// Page templates. The letterhead is a one-row table: the logo, the facility's
// name and letterhead lines, and a right-hand cell of the document's own. A
// barcode stands in a division or a cell: inside a paragraph it would print
// nothing.

constexpr std::string_view kReceiptA4 = R"TPL(<html><head><title>Receipt {{ receipt.number }}</title></head>
<body class="a4">
{{#if receipt.voided}}<div class="watermark">VOID</div>{{/if}}
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p>{{#if facility.nhia_number}}<p class="small muted">NHIA {{ facility.nhia_number }}</p>{{/if}}</td>
<td width="150" class="right"><p class="small muted right">Receipt</p><p class="large bold mono right">{{ receipt.number }}</p><p class="small right">{{ receipt.issued_at | datetime }}</p></td>
</tr></table>
<hr/>
{{#if copy}}<p class="large bold">COPY</p>{{/if}}{{#if receipt.provisional}}<p class="small"><strong>Provisional number.</strong> This receipt is valid. It takes a permanent number when a number block reaches this device; both numbers stay on record and a search by either finds it.</p>{{/if}}
{{#if receipt.voided}}<p class="bold">VOIDED: {{ receipt.void_reason }}</p>{{/if}}
<table><tr>
<td width="50%"><p class="small muted">Received from</p><p class="bold">{{ patient.name }}</p><p class="small">Hospital No. {{ patient.hospital_number }}{{#if patient.phone}} &#183; {{ patient.phone }}{{/if}}</p></td>
<td width="50%" class="right"><p class="small muted right">Payment method</p><p class="bold right">{{ receipt.method }}</p>{{#if receipt.reference}}<p class="small mono right">{{ receipt.reference }}</p>{{/if}}</td>
</tr></table>
<table class="lines">
<tr><th>Item</th><th width="60" class="right">Qty</th><th width="90" class="right">Charge</th><th width="90" class="right">Paid</th></tr>
{{#each items}}
<tr><td>{{ description }}</td><td class="right mono">{{ quantity }}</td><td class="right mono">{{ charge_amount | naira }}</td><td class="right mono">{{ amount | naira }}</td></tr>
{{else}}
<tr><td colspan="4"><p class="muted">Payment on account; no charge allocated.</p></td></tr>
{{/each}}
<tr><th colspan="3" class="right">Total received</th><th class="right mono">{{ receipt.amount | naira }}</th></tr>
</table>
{{#if receipt.unallocated}}<p class="small">Of this, {{ receipt.unallocated | naira }} is credit on the patient's account.</p>{{/if}}
<table><tr>
<td width="50%"><p class="small muted">Outstanding after this receipt</p><p class="bold mono">{{ account.outstanding | naira }}</p></td>
<td width="50%" class="right"><p class="small muted right">Credit held</p><p class="bold mono right">{{ account.credit | naira }}</p></td>
</tr></table>
<p class="small">Received by {{ receipt.cashier }}. Keep this receipt; a refund or a query needs its number.</p>
<div class="centre">{{ receipt.number | code128 }}</div>
<footer><hr/><p class="small muted">{{ facility.name }}{{#if facility.motto}} &#183; {{ facility.motto }}{{/if}} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }} &#183; <pagenumber/></p></footer>
</body></html>
)TPL";

// The sign of the balance is part of the layout: a positive figure is money the patient owes, and
// the page says so under the total. In an entry row the if stands inside the debit and credit
// cells, not around them, so an empty side still takes its column and the running balance stays
// under its heading. The row for an empty account spans 6 columns, the number of headings above
// it; a column added to the table needs a heading, a cell and a wider span together. Characters
// outside ASCII are written as entities, such as &#183;, to keep the text plain ASCII.
constexpr std::string_view kStatementOfAccount = R"TPL(<html><head><title>Statement of account</title></head>
<body class="a4">
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p></td>
<td width="140" class="right"><p class="small muted right">Statement as at</p><p class="right">{{ statement.as_at | datetime }}</p></td>
</tr></table>
<hr/>
<h2>Statement of account</h2>
<table><tr>
<td width="60%"><p class="bold">{{ patient.name }}</p><p class="small mono">{{ patient.hospital_number }}</p>{{#if patient.phone}}<p class="small">{{ patient.phone }}</p>{{/if}}{{#if patient.address}}<p class="small muted">{{ patient.address }}</p>{{/if}}</td>
<td width="40%" class="right"><p class="small muted right">Balance</p><p class="large bold mono right">{{ statement.balance | naira }}</p><p class="small muted right">Positive is owed by the patient.</p></td>
</tr></table>
<table class="lines">
<tr><th width="90">Date</th><th width="80">Kind</th><th>Detail</th><th width="80" class="right">Debit</th><th width="80" class="right">Credit</th><th width="85" class="right">Balance</th></tr>
{{#each entries}}
<tr><td class="small">{{ at | date }}</td><td class="small">{{ kind }}</td><td class="small">{{ description }}{{#if reference}}<br/><small>{{ reference }}</small>{{/if}}</td><td class="right mono small">{{#if debit}}{{ debit | naira }}{{/if}}</td><td class="right mono small">{{#if credit}}{{ credit | naira }}{{/if}}</td><td class="right mono small">{{ balance | naira }}</td></tr>
{{else}}
<tr><td colspan="6"><p class="muted">Nothing on this account yet.</p></td></tr>
{{/each}}
</table>
<table><tr>
<td width="25%"><p class="small muted">Charges</p><p class="mono">{{ statement.charges | naira }}</p></td>
<td width="25%"><p class="small muted">Paid</p><p class="mono">{{ statement.paid | naira }}</p></td>
<td width="25%"><p class="small muted">Discounts</p><p class="mono">{{ statement.discounts | naira }}</p></td>
<td width="25%"><p class="small muted">Credit held</p><p class="mono">{{ statement.credit | naira }}</p></td>
</tr></table>
<p class="small">Every figure on this statement is a sum of the events on record; ask the cashier for the receipts behind any line.</p>
<footer><hr/><p class="small muted">{{ facility.name }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }} &#183; <pagenumber/></p></footer>
</body></html>
)TPL";

// Runs from totals to detail: the day's sums, expected against declared cash, then methods,
// sessions, voids, lodgements and single receipts. Methods, sessions and receipts keep their
// heading on an empty day and print a sentence from the else branch, spanning 3, 7 and 6 columns
// to match their headings. Voids and lodgements are wrapped in an if on the list itself, so
// heading and table go together and their loops need no else. A session without a closing time
// shows the word open, and its declared and variance cells can stay blank. The Banked column is
// filled from cashup.lodged.
constexpr std::string_view kCashUpSheet = R"TPL(<html><head><title>Cash-up sheet</title></head>
<body class="a4">
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p></td>
<td width="150" class="right"><p class="small muted right">Cash-up</p><p class="bold right">{{ cashup.day | date }}</p></td>
</tr></table>
<hr/>
<h2>{{ cashup.title }}</h2>
<table class="lines">
<tr><th>Receipts</th><th width="100" class="right">Cash receipts</th><th width="90" class="right">Voided</th><th width="90" class="right">Refunds</th><th width="90" class="right">Deposits</th><th width="90" class="right">Banked</th></tr>
<tr><td class="mono">{{ cashup.receipts | naira }}</td><td class="right mono">{{ cashup.cash_receipts | naira }}</td><td class="right mono">{{ cashup.voided | naira }}</td><td class="right mono">{{ cashup.refunds | naira }}</td><td class="right mono">{{ cashup.deposits | naira }}</td><td class="right mono">{{ cashup.lodged | naira }}</td></tr>
</table>
<table><tr>
<td width="33%"><p class="small muted">Cash expected in the drawer</p><p class="large bold mono">{{ cashup.expected | naira }}</p></td>
<td width="33%"><p class="small muted">Cash declared</p><p class="large bold mono">{{ cashup.declared | naira }}</p></td>
<td width="34%"><p class="small muted">Variance</p><p class="large bold mono">{{ cashup.variance | naira }}</p></td>
</tr></table>
<h3>By payment method</h3>
<table class="lines">
<tr><th>Method</th><th width="80" class="right">Count</th><th width="120" class="right">Amount</th></tr>
{{#each methods}}
<tr><td>{{ method }}</td><td class="right mono">{{ count }}</td><td class="right mono">{{ amount | naira }}</td></tr>
{{else}}
<tr><td colspan="3" class="muted">No money taken.</td></tr>
{{/each}}
</table>
<h3>Sessions</h3>
<table class="lines">
<tr><th>Cashier</th><th width="110">Opened</th><th width="110">Closed</th><th width="80" class="right">Float</th><th width="90" class="right">Expected</th><th width="90" class="right">Declared</th><th width="80" class="right">Variance</th></tr>
{{#each sessions}}
<tr><td>{{ cashier }}{{#if notes}}<br/><small>{{ notes }}</small>{{/if}}</td><td class="small">{{ opened_at | datetime }}</td><td class="small">{{#if closed_at}}{{ closed_at | datetime }}{{else}}open{{/if}}</td><td class="right mono">{{ float | naira }}</td><td class="right mono">{{ expected | naira }}</td><td class="right mono">{{#if declared}}{{ declared | naira }}{{/if}}</td><td class="right mono">{{#if variance}}{{ variance | naira }}{{/if}}</td></tr>
{{else}}
<tr><td colspan="7" class="muted">No cash session opened.</td></tr>
{{/each}}
</table>
{{#if voids}}
<h3>Voided receipts</h3>
<table class="lines">
<tr><th width="120">Number</th><th width="100" class="right">Amount</th><th>Reason</th><th width="140">Authorised by</th></tr>
{{#each voids}}
<tr><td class="mono">{{ number }}</td><td class="right mono">{{ amount | naira }}</td><td class="small">{{ reason }}</td><td class="small">{{ authorised_by }}</td></tr>
{{/each}}
</table>
{{/if}}
{{#if lodgements}}
<h3>Lodgements</h3>
<table class="lines">
<tr><th>Bank</th><th width="120" class="right">Amount</th><th width="140">Reference</th><th width="120">At</th></tr>
{{#each lodgements}}
<tr><td>{{ bank }}</td><td class="right mono">{{ amount | naira }}</td><td class="small mono">{{ reference }}</td><td class="small">{{ at | datetime }}</td></tr>
{{/each}}
</table>
{{/if}}
<h3>Receipts issued</h3>
<table class="lines">
<tr><th width="110">Number</th><th width="90">Time</th><th>Patient</th><th width="110">Cashier</th><th width="90">Method</th><th width="90" class="right">Amount</th></tr>
{{#each receipts}}
<tr><td class="mono small">{{ number }}</td><td class="small">{{ at | clock }}</td><td class="small">{{ patient }}</td><td class="small">{{ cashier }}</td><td class="small">{{ method }}</td><td class="right mono small">{{ amount | naira }}{{#if status}}<br/><small>{{ status }}</small>{{/if}}</td></tr>
{{else}}
<tr><td colspan="6" class="muted">No receipt issued.</td></tr>
{{/each}}
</table>
<p>&#160;</p>
<table><tr>
<td width="50%"><p class="small">Cashier's signature</p><hr/></td>
<td width="50%"><p class="small">Received by</p><hr/></td>
</tr></table>
<footer><hr/><p class="small muted">{{ facility.name }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }} &#183; <pagenumber/></p></footer>
</body></html>
)TPL";

// The fixed column widths add up to 600, and the Patient column has none, so it takes whatever the
// page leaves over. The row for an empty queue spans 9 columns, one for each heading. Position and
// wait are printed as the model gives them, with no filter, so any unit or blank has to be put
// there by the code that builds the rows. They are a snapshot, which is why the line above the
// table says that they hold for the time of printing.
constexpr std::string_view kQueueList = R"TPL(<html><head><title>Patient queue</title></head>
<body class="a4">
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p></td>
<td width="150" class="right"><p class="small muted right">Queue</p><p class="bold right">{{ queue.day | date }}</p><p class="small right">{{ queue.department }}</p></td>
</tr></table>
<hr/>
<h2>Patient queue</h2>
<p class="small muted">{{ queue.count }} entry(ies) today, {{ queue.waiting }} still waiting. Positions and waits are as at the time of printing.</p>
<table class="lines">
<tr><th width="80">Ticket</th><th>Patient</th><th width="100">Hospital no.</th><th width="90">Department</th><th width="80">Priority</th><th width="80">Status</th><th width="60">Time</th><th width="50" class="right">Pos.</th><th width="60" class="right">Wait</th></tr>
{{#each entries}}
<tr><td class="mono small">{{ ticket }}</td><td class="small">{{ patient }}</td><td class="mono small">{{ hospital_number }}</td><td class="small">{{ department }}</td><td class="small">{{ priority }}</td><td class="small">{{ status }}</td><td class="small">{{ entered_at | clock }}</td><td class="right small">{{ position }}</td><td class="right small">{{ wait }}</td></tr>
{{else}}
<tr><td colspan="9" class="muted">Nobody in the queue today.</td></tr>
{{/each}}
</table>
<footer><hr/><p class="small muted">{{ facility.name }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }} &#183; <pagenumber/></p></footer>
</body></html>
)TPL";

// Uses the body class card instead of a4, with much smaller pictures than the A4 pages: a logo 18
// wide against 60. There is no footer, page number or printed-by line. Age, blood group and
// genotype each carry their own leading separator inside the if, so a patient with only a blood
// group reads as sex, dot, blood group with no stray dots. The src of an image holds the key
// itself, such as patient.photo, without braces, while the if around it tests the same key as a
// field.
constexpr std::string_view kPatientCard = R"TPL(<html><head><title>Patient card {{ patient.hospital_number }}</title></head>
<body class="card">
<table><tr>
<td width="22">{{#if facility.logo}}<img src="facility.logo" width="18"/>{{/if}}</td>
<td class="small bold">{{ facility.name }}</td>
<td width="80" class="right"><p class="small muted right">{{#if facility.nhia_number}}NHIA {{ facility.nhia_number }}{{/if}}</p></td>
</tr></table>
<hr/>
<table><tr>
<td width="52">{{#if patient.photo}}<img src="patient.photo" width="46"/>{{/if}}</td>
<td><p class="large bold">{{ patient.name }}</p><p class="mono bold">{{ patient.hospital_number }}</p><p class="small">{{ patient.sex }}{{#if patient.age}} &#183; {{ patient.age }}{{/if}}{{#if patient.blood_group}} &#183; {{ patient.blood_group }}{{/if}}{{#if patient.genotype}} &#183; {{ patient.genotype }}{{/if}}</p><p class="small muted">Registered {{ patient.registered_on | date }}</p></td>
<td width="58" class="centre">{{ patient.hospital_number | qr:2 }}</td>
</tr></table>
<p class="small muted">Bring this card to every visit.</p>
</body></html>
)TPL";

// Shows one of each thing the other pages rely on: the letterhead with its logo, a ruled table, an
// amount through the naira filter, a barcode and the footer. A filter or font that fails for money
// or barcodes can therefore be seen here before a receipt is printed. Beyond the keys of the
// thermal test page it needs test.sample_amount and the printed.by and printed.at fields. The
// letterhead has two cells here, as there is no right-hand block.
constexpr std::string_view kTestPage = R"TPL(<html><head><title>Printer test page</title></head>
<body class="a4">
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p></td>
</tr></table>
<hr/>
<h2>Printer test page</h2>
<table class="lines">
<tr><th width="140">Printer</th><th>{{ test.printer }}</th></tr>
<tr><td>Kind</td><td>{{ test.kind }}</td></tr>
<tr><td>Device</td><td class="mono">{{ test.device_id }}</td></tr>
<tr><td>Printed at</td><td>{{ test.at | datetime }}</td></tr>
</table>
<p>If you can read this page, this printer is set up. Amounts print as {{ test.sample_amount | naira }} and the barcode below carries this device's identifier.</p>
<div class="centre">{{ test.device_id | code128 }}</div>
<footer><hr/><p class="small muted">{{ facility.name }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }}</p></footer>
</body></html>
)TPL";

// Has no columns of its own: headings, rows and totals all come from the model, so one template
// serves reports of different shapes. Tables hold columns, rows and totals, and rows hold cells;
// the number of cells in a row must equal the number of columns, because nothing here pads a short
// row. Alignment is read from right separately at the heading, the cell and the total, so a money
// column has to be marked in all three. A table without rows prints its own empty text, and the
// totals row appears only when totals are given.
constexpr std::string_view kReport = R"TPL(<html><head><title>Report</title></head>
<body class="a4">
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p></td>
<td width="170" class="right"><p class="small muted right">Report</p><p class="bold right">{{ report.period }}</p></td>
</tr></table>
<hr/>
<h2>{{ report.title }}</h2>
<p class="small muted">{{ report.description }}</p>
{{#if figures}}
<table class="lines">
<tr>{{#each figures}}<th class="right">{{ label }}</th>{{/each}}</tr>
<tr>{{#each figures}}<td class="right mono bold">{{ value }}{{#if note}}<br/><small class="muted">{{ note }}</small>{{/if}}</td>{{/each}}</tr>
</table>
{{/if}}
{{#each tables}}
<h3>{{ title }}</h3>
<table class="lines">
<tr>{{#each columns}}<th{{#if right}} class="right"{{/if}}>{{ label }}</th>{{/each}}</tr>
{{#each rows}}
<tr>{{#each cells}}<td class="{{#if right}}right mono{{else}}small{{/if}}">{{ value }}</td>{{/each}}</tr>
{{else}}
<tr><td><p class="muted">{{ empty }}</p></td></tr>
{{/each}}
{{#if totals}}
<tr>{{#each totals}}<td class="{{#if right}}right mono bold{{else}}bold{{/if}}">{{ value }}</td>{{/each}}</tr>
{{/if}}
</table>
{{/each}}
{{#each notes}}
<p class="small muted">{{ text }}</p>
{{/each}}
<footer><hr/><p class="small muted">{{ facility.name }} &#183; {{ report.title }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }} &#183; <pagenumber/></p></footer>
</body></html>
)TPL";

// The size is written out by hand. A fourteenth entry without raising it does not compile, but a
// size larger than the list does: the rest are filled with empty names and empty texts, and a
// lookup of an empty type would then match one of them. The engine beside each text must fit its
// markup, since nothing here checks it; receipt_a4 is Html and receipt_thermal is EscPos although
// both print a receipt. The entries are in alphabetical order for the reader only, as the lookup
// does not rely on it.
constexpr std::array<std::pair<std::string_view, DefaultTemplate>, 13> kDefaults{{
    {"batch_label", {TemplateEngine::EscPos, kBatchLabel}},
    {"cash_up_sheet", {TemplateEngine::Html, kCashUpSheet}},
    {"patient_card", {TemplateEngine::Html, kPatientCard}},
    {"queue_list", {TemplateEngine::Html, kQueueList}},
    {"queue_ticket", {TemplateEngine::EscPos, kQueueTicket}},
    {"receipt_a4", {TemplateEngine::Html, kReceiptA4}},
    {"receipt_thermal", {TemplateEngine::EscPos, kReceiptThermal}},
    {"report", {TemplateEngine::Html, kReport}},
    {"specimen_label", {TemplateEngine::EscPos, kSpecimenLabel}},
    {"statement_of_account", {TemplateEngine::Html, kStatementOfAccount}},
    {"test_page", {TemplateEngine::Html, kTestPage}},
    {"test_page_thermal", {TemplateEngine::EscPos, kTestPageThermal}},
    {"wristband", {TemplateEngine::EscPos, kWristband}},
}};

}  // namespace

// The match is exact and case-sensitive, so "Receipt_A4" does not find receipt_a4. The result is a
// copy of a small struct whose text is a view of a string literal, so the caller may keep it
// without owning anything, even after the documentType it passed is gone.
std::optional<DefaultTemplate> defaultTemplate(std::string_view documentType) {
  // A linear scan is enough for 13 entries and needs no sorted table; if a name stood there twice,
  // the first entry would win.
  for (const auto& [type, tmpl] : kDefaults) {
    if (type == documentType) return tmpl;
  }
  // Reached only when no entry above matched, so a name in both places is answered from this table
  // and its clinical template is never used. The lab_report and radiology_report types take this
  // path, as they are not in the table. An empty result from here is passed on unchanged and means
  // that the type has no built-in template.
  return clinicalTemplate(documentType);
}

}  // namespace morvanta::printing
