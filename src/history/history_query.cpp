/*
 * Collects a range's rows in memory, either as stored or folded into spans of the asked
 * resolution. When reading fails, the rows gathered so far are dropped and only the error is
 * returned.
 */
#include "history/history_query.hpp"

#include <utility>

#include "history/retention.hpp"
#include "history/row_folding.hpp"

namespace vantorel::history {

std::variant<std::vector<HistoryRow>, StoreError> queryHistory(HistoryDatabase& database,
                                                               const HistoryQuery& query) {
  std::vector<HistoryRow> rows;
  std::optional<StoreError> failure;
  // The default resolution of 0 takes this path too.
  if (query.resolution <= slotLength) {
    failure = database.forEachRow(query.from, query.to,
                                  [&rows](const HistoryRow& row) { rows.push_back(row); });
  } else {
    RowFolder folder(query.resolution, [&rows](HistoryRow row) { rows.push_back(std::move(row)); });
    failure = database.forEachRow(query.from, query.to,
                                  [&folder](const HistoryRow& row) { folder.add(row); });
    // Called only after the last row has been added.
    folder.finish();
  }
  if (failure) {
    return *failure;
  }
  return rows;
}

}  // namespace vantorel::history
