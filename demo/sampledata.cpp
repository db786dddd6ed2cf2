/*
 * Makes up the demo's table contents by arithmetic on the row number, with no random source and no
 * clock, so equal row counts give equal data. Each table is described by its name, columns, row
 * count and a function that yields row i, its values in the order of the columns. customDataTables
 * supplies the two custom-data tables, productTables the ordinary ones. Rows of different tables
 * belong together because they compute chart numbers, case numbers and codes by the same formulas;
 * a change to one formula has to be made in its partners too.
 */
#include "demo/sampledata.h"

#include "base/product.h"

#include <iterator>
#include <QDate>
#include <QDateTime>

namespace demo {

namespace {

// Chart numbers use the first three letters of a last name and the first two of a first name.
// These beginnings must stay distinct within each list, or two patients could get the same number.
const char* const lastNames[] = {"Anderson", "Brooks",    "Castillo",  "Dawson",   "Ellison",
                                 "Fischer",  "Garner",    "Holloway",  "Ibarra",   "Jennings",
                                 "Kowalski", "Lindqvist", "Morales",   "Nakamura", "Okafor",
                                 "Patel",    "Quinlan",   "Rasmussen", "Sullivan", "Thornton"};
const char* const firstNames[] = {"Amelia",    "Benjamin", "Chloe",  "Daniel", "Elena",
                                  "Felix",     "Grace",    "Henry",  "Isabel", "Jonah",
                                  "Katherine", "Lucas",    "Maya",   "Nathan", "Olivia",
                                  "Peter",     "Ruby",     "Samuel", "Tessa",  "Victor"};
const char* const cities[] = {"Riverton", "Maple Falls", "Cedar Bluff", "Port Ellis", "Granger"};
const char* const pharmacies[] = {"Riverton Drug", "Main Street Pharmacy", "CareWay #114",
                                  "Cedar Bluff Apothecary", "Mail order"};
const char* const referralSources[] = {"Self", "Physician referral", "Emergency department",
                                       "Insurance carrier", "Employer"};
// The product of the two counts, 400, is the number of patients that share one three-digit suffix
// in chartNumber.
constexpr int lastCount = int(std::size(lastNames));
constexpr int firstCount = int(std::size(firstNames));

// Procedure and diagnosis codes of a small general practice.
struct Code {
    const char* code;
    const char* description;
    // Charge for one unit, which the transactions multiply by their units. Diagnoses leave it 0,
    // and it is not written to their table.
    double amount;
};
constexpr Code procedures[] = {
    {"99202", "Office visit, new patient, level 2", 95.0},
    {"99203", "Office visit, new patient, level 3", 140.0},
    {"99212", "Office visit, established, level 2", 70.0},
    {"99213", "Office visit, established, level 3", 105.0},
    {"99214", "Office visit, established, level 4", 150.0},
    {"36415", "Routine venipuncture", 18.0},
    {"81002", "Urinalysis, non-automated", 12.0},
    {"85025", "Complete blood count", 28.0},
    {"90471", "Immunization administration", 25.0},
    {"93000", "Electrocardiogram, complete", 60.0},
    {"A0427", "Ambulance service, ALS emergency", 820.0},
    {"A0425", "Ground mileage, per statute mile", 14.5},
};
constexpr Code diagnoses[] = {
    {"I10", "Essential hypertension", 0},
    {"E11.9", "Type 2 diabetes without complications", 0},
    {"J06.9", "Acute upper respiratory infection", 0},
    {"M54.50", "Low back pain, unspecified", 0},
    {"Z00.00", "General adult examination", 0},
    {"R07.9", "Chest pain, unspecified", 0},
    {"S52.501A", "Fracture of lower end of radius", 0},
    {"J45.909", "Asthma, uncomplicated", 0},
};
const char* const carriers[] = {"Blue Ridge Health Plan", "Medicare Part B",       "State Medicaid",
                                "Northwind Mutual",       "Keystone Workers Comp", "Self Pay"};
const char* const specialties[] = {"Cardiology", "Orthopedics", "Neurology", "Pulmonology"};

// A fixed day instead of the current one keeps the data the same from run to run. Modification,
// case and transaction dates count back from it, appointments count forward.
const QDate baseDate(2024, 6, 3);

// Wraps round, so row numbers beyond the list are fine: pick(cities, 7) gives entry 2 of the five.
// The index must not be negative, as it is cast to an unsigned type first.
template <typename T, std::size_t N> const T& pick(const T (&list)[N], int i) {
    return list[std::size_t(i) % N];
}

// The literals are read as Latin-1, so the lists must stay plain ASCII: an accented letter in
// UTF-8 would turn into two characters.
QString lastName(int i) {
    return QLatin1String(pick(lastNames, i));
}
// Within each block of lastCount * firstCount patients every pair of last
// and first name occurs once, which keeps chart numbers unique.
QString firstName(int i) {
    // The same last name returns after 20 patients. By then 7 * i has grown by 140, a multiple of
    // 20, and only i / lastCount moves the first name on: patient 0 gets entry 0, patient 20 gets
    // 141 % 20 = 1. Without that term patients 0 and 20 would have the same full name. Lists of
    // other lengths need this worked out again.
    return QLatin1String(pick(firstNames, 7 * i + i / lastCount));
}

// The product's chart number: five letters of the name, three digits.
QString chartNumber(int patient) {
    // Patient 0 becomes ANDAM000. Patient 400 has the same name again but falls in the next block,
    // so it becomes ANDAM001. The result fills the Char(8) column exactly; the width in arg() pads
    // but does not cut, so three digits last for 400,000 patients.
    const QString letters = (lastName(patient).left(3) + firstName(patient).left(2)).toUpper();
    return letters +
           QStringLiteral("%1").arg(patient / (lastCount * firstCount), 3, 10, QLatin1Char('0'));
}

// The middle part runs from 200 to 899. Since 7919 and 10000 share no factor, the last four digits
// repeat only after 10000 numbers. Number 1 is (555)237-7919, which fits the Char(14) columns.
QString phone(int i) {
    return QStringLiteral("(555)%1-%2")
        .arg(200 + (i * 37) % 700, 3, 10, QLatin1Char('0'))
        .arg((i * 7919) % 10000, 4, 10, QLatin1Char('0'));
}

// The minus binds before the remainder, so the offset lies between -399 and 0 and no date falls
// after baseDate. The time stays within the eight hours from 9:00. For i = 40 that is -520 % 400 =
// -120 days and 3880 seconds: 4 February 2024, 10:04:40.
QDateTime modified(int i) {
    return QDateTime(baseDate.addDays(-(i * 13) % 400), QTime(9, 0).addSecs(i * 97 % 28800));
}

engine::TableColumn col(const char* name, const char* type) {
    return {QLatin1String(name), QLatin1String(type)};
}

// Row i is patient i, the same numbering the other tables pass to chartNumber when they refer to a
// patient.
SampleTable patients(int patientRows) {
    return {
        QStringLiteral("MWPAT"),
        {col("Chart Number", "Char(8)"), col("Last Name", "Char(20)"),
         col("First Name", "Char(12)"), col("Date of Birth", "Date"), col("Sex", "Char(1)"),
         col("Street 1", "Char(30)"), col("City", "Char(20)"), col("State", "Char(2)"),
         col("Zip Code", "Char(10)"), col("Phone 1", "Char(14)")},
        patientRows,
        [](int i) -> QVariantList {
            // Birth dates fall between 1 January 1940 and 2 December 2013, house numbers between
            // 100 and 999, and zip codes between 97100 and 97899.
            return {
                chartNumber(i),
                lastName(i),
                firstName(i),
                QDate(1940, 1, 1).addDays((i * 7919) % 27000),
                i % 2 ? QStringLiteral("F") : QStringLiteral("M"),
                QStringLiteral("%1 %2 Street").arg(100 + i * 17 % 900).arg(pick(lastNames, i * 3)),
                QLatin1String(pick(cities, i)),
                QStringLiteral("OR"),
                QStringLiteral("97%1").arg(100 + i % 800, 3, 10, QLatin1Char('0')),
                phone(i)};
        }};
}

// Needs patientRows to be at least 1 and equal to the row count given to patients(), so that each
// case belongs to a patient who exists.
SampleTable cases(int patientRows, int caseRows) {
    return {QStringLiteral("MWCAS"),
            {col("Case Number", "Integer"), col("Chart Number", "Char(8)"),
             col("Description", "Char(30)"), col("Date Created", "Date"),
             col("Insurance Carrier 1", "Char(5)"), col("Assigned Provider", "Char(5)"),
             col("Related To Accident", "Logical")},
            caseRows,
            [patientRows](int i) -> QVariantList {
                // Cases go round the patients: with 250 patients and 300 cases, cases 251 to 300
                // are second cases of the first 50. Descriptions are cut to the column's 30
                // characters, so the diabetes text ends in "compli". Carrier codes run from INS01
                // to INS06 and providers from PHY01 to PHY04, matching the rows of MWINS and
                // MWPHY.
                return {i + 1,
                        chartNumber(i % patientRows),
                        QLatin1String(pick(diagnoses, i).description).left(30),
                        baseDate.addDays(-(i * 11) % 900),
                        QStringLiteral("INS%1").arg(i % int(std::size(carriers)) + 1, 2, 10,
                                                    QLatin1Char('0')),
                        QStringLiteral("PHY%1").arg(i % 4 + 1, 2, 10, QLatin1Char('0')),
                        i % 9 == 0};
            }};
}

// These tables fill out the one large data set. Their codes are built from row number plus one, so
// they meet the codes that cases, transactions and appointments refer to.
QList<SampleTable> practiceTables(int patientRows, int caseRows) {
    const int procedureCount = int(std::size(procedures));
    return {
        {QStringLiteral("MWTRN"),
         {col("Entry Number", "Integer"), col("Case Number", "Integer"),
          col("Chart Number", "Char(8)"), col("Date From", "Date"),
          col("Procedure Code", "Char(10)"), col("Units", "Integer"), col("Amount", "Double"),
          col("Transaction Type", "Char(1)")},
         caseRows * 2,
         [patientRows, caseRows](int i) -> QVariantList {
             // Steps of 5 through twelve entries reach each procedure before one repeats. Row 1
             // takes entry 5, code 36415 at 18.00, with 1 + 1 % 2 = 2 units, so its amount is
             // 36.00.
             const Code& procedure = pick(procedures, i * 5);
             // There are twice as many transactions as cases, so rows i and i + caseRows belong to
             // the same case. The chart number then comes from the case by the formula used in
             // cases(), which keeps the two tables in agreement.
             const int caseIndex = i % caseRows;
             return {i + 1,
                     caseIndex + 1,
                     chartNumber(caseIndex % patientRows),
                     baseDate.addDays(-(i * 3) % 600),
                     QLatin1String(procedure.code),
                     1 + i % 2,
                     procedure.amount * (1 + i % 2),
                     QStringLiteral("A")};
         }},
        {QStringLiteral("MWPRO"),
         {col("Code 1", "Char(10)"), col("Description", "Char(40)"), col("Amount A", "Double"),
          col("Inactive", "Logical")},
         procedureCount,
         [](int i) -> QVariantList {
             // Indexed directly, without pick, because the row count is the length of the list.
             return {QLatin1String(procedures[i].code), QLatin1String(procedures[i].description),
                     procedures[i].amount, false};
         }},
        {QStringLiteral("MWDIA"),
         {col("Code 1", "Char(10)"), col("Description", "Char(40)"), col("Inactive", "Logical")},
         int(std::size(diagnoses)),
         [](int i) -> QVariantList {
             return {QLatin1String(diagnoses[i].code), QLatin1String(diagnoses[i].description),
                     false};
         }},
        {QStringLiteral("MWINS"),
         {col("Code", "Char(5)"), col("Name", "Char(40)"), col("City", "Char(20)"),
          col("State", "Char(2)"), col("Phone", "Char(14)")},
         int(std::size(carriers)),
         [](int i) -> QVariantList {
             // The offset of 500 gives the carriers other phone numbers than the first 500
             // patients have.
             return {QStringLiteral("INS%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                     QLatin1String(carriers[i]), QLatin1String(pick(cities, i)),
                     QStringLiteral("OR"), phone(i + 500)};
         }},
        {QStringLiteral("MWPHY"),
         {col("Code", "Char(5)"), col("Last Name", "Char(20)"), col("First Name", "Char(12)"),
          col("Credentials", "Char(6)"), col("Individual NPI", "Char(10)")},
         4,
         [](int i) -> QVariantList {
             // Four rows, because cases and appointments assign providers by i % 4 + 1. With fewer
             // rows some of them would name a provider who is not there. The last column is a 1
             // followed by nine digits: 1234500000 for the first row, 1234501117 for the second.
             return {QStringLiteral("PHY%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                     lastName(i * 7 + 3), firstName(i * 47 + 20),
                     i == 3 ? QStringLiteral("NP") : QStringLiteral("MD"),
                     QStringLiteral("1%1").arg(234500000 + i * 1117, 9, 10, QLatin1Char('0'))};
         }},
        {QStringLiteral("MWREF"),
         {col("Code", "Char(5)"), col("Last Name", "Char(20)"), col("First Name", "Char(12)"),
          col("Specialty", "Char(20)")},
         8,
         [](int i) -> QVariantList {
             return {QStringLiteral("REF%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                     lastName(i * 11 + 5), firstName(i * 53 + 40),
                     QLatin1String(pick(specialties, i))};
         }},
        {QStringLiteral("MWADD"),
         {col("Code", "Char(5)"), col("Name", "Char(40)"), col("Type", "Char(10)"),
          col("City", "Char(20)"), col("Phone", "Char(14)")},
         int(std::size(pharmacies)),
         [](int i) -> QVariantList {
             // Drawn from the list that also supplies the patients' preferred pharmacy, so those
             // names can be found in this table.
             return {QStringLiteral("ADD%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                     QLatin1String(pharmacies[i]), QStringLiteral("Pharmacy"),
                     QLatin1String(pick(cities, i)), phone(i + 900)};
         }},
        {QStringLiteral("MWAPT"),
         {col("Appointment ID", "Integer"), col("Chart Number", "Char(8)"), col("Date", "Date"),
          col("Start Minute", "Integer"), col("Length", "Integer"), col("Provider", "Char(5)"),
          col("Reason", "Char(30)")},
         patientRows / 2,
         [](int i) -> QVariantList {
             // Every second patient gets an appointment. Half of patientRows, rounded down, keeps
             // i * 2 within the patients: 250 give 125 rows, the last for patient 248. Start times
             // are minutes after midnight in half-hour steps from 8:00 to 15:30, so row 17 starts
             // at 480 + 30 = 510, or 8:30. No length exceeds 30 minutes, so an appointment ends by
             // the next step.
             return {i + 1,
                     chartNumber(i * 2),
                     baseDate.addDays(i % 45),
                     8 * 60 + (i % 16) * 30,
                     i % 3 ? 15 : 30,
                     QStringLiteral("PHY%1").arg(i % 4 + 1, 2, 10, QLatin1Char('0')),
                     i % 4 ? QStringLiteral("Follow-up") : QStringLiteral("Annual physical")};
         }},
    };
}

} // namespace

// The existing custom columns go to the case table only; the patient table is the same in each
// data set of equal size.
QList<SampleTable> customDataTables(int patientRows, int caseRows,
                                    const QList<engine::TableColumn>& existingCustomColumns) {
    SampleTable patientData{base::product::patientCustomData,
                            {col("Chart Number", "Char(8)"), col("Date Modified", "Timestamp"),
                             col("Preferred Pharmacy", "Char(30)"),
                             col("Emergency Contact", "Char(40)"),
                             col("Emergency Phone", "Char(14)"), col("Consent On File", "Logical")},
                            patientRows,
                            [](int i) -> QVariantList {
                                // Row i is the patient in row i of MWPAT, provided both tables are
                                // made with the same patientRows. The emergency contact shares the
                                // patient's last name, and every fifth patient has no consent on
                                // file.
                                return {chartNumber(i),
                                        modified(i),
                                        QLatin1String(pick(pharmacies, i)),
                                        firstName(i * 7 + 1) + QLatin1Char(' ') + lastName(i),
                                        phone(i + 1),
                                        i % 5 != 0};
                            }};

    QList<engine::TableColumn> caseColumns{
        col("Case Number", "Integer"),           col("Chart Number", "Char(8)"),
        col("Date Modified", "Timestamp"),       col("Referral Source", "Char(30)"),
        col("Authorization Number", "Char(20)"), col("Visits Authorized", "Integer")};
    // Must be read before the custom columns are appended, as it marks where they begin. With 40
    // of them, the first 6 values of a row are computed and 40 empty ones follow.
    const int ordinaryColumns = int(caseColumns.size());
    caseColumns += existingCustomColumns;
    // The row function is returned inside the table and runs after this function has ended, so it
    // captures copies rather than references.
    SampleTable caseData{base::product::caseCustomData, caseColumns, caseRows,
                         [patientRows, ordinaryColumns, caseColumns](int i) {
                             // Authorization number and visits hang on the same test, so a case
                             // has both or neither. Row 3 gets AUTH-40021 and 6 + 3 = 9 visits;
                             // rows 1 and 2 hold nulls in both columns.
                             QVariantList values{
                                 i + 1,
                                 chartNumber(i % patientRows),
                                 modified(i + 3),
                                 QLatin1String(pick(referralSources, i)),
                                 i % 3 ? QVariant()
                                       : QVariant(QStringLiteral("AUTH-%1").arg(40000 + i * 7)),
                                 i % 3 ? QVariant() : QVariant(6 + i % 10)};
                             // Custom columns already present start empty.
                             for (int c = ordinaryColumns; c < caseColumns.size(); ++c)
                                 values.append(QVariant());
                             return values;
                         }};
    return {patientData, caseData};
}

// Gives two tables, or ten when full is set. The same two counts must go to customDataTables for
// chart and case numbers to match across the data set.
QList<SampleTable> productTables(int patientRows, int caseRows, bool full) {
    QList<SampleTable> tables{patients(patientRows), cases(patientRows, caseRows)};
    if (full)
        tables += practiceTables(patientRows, caseRows);
    return tables;
}

} // namespace demo
