// "새로 시작" on a page that holds unsaved work asks first, in the same words on every page.

// Asks whether to throw away the unsaved `what` (with its subject particle: "파일이", "표가"), `count`
// of them when the page counts them; true when the user agrees.
export function confirmStartOver(what: string, count: number | null): boolean {
  const howMany = count === null ? '' : ` ${count}개`;
  return window.confirm(`저장하지 않은 ${what}${howMany} 있어요. 모두 비우고 처음부터 할까요?`);
}
